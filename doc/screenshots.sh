#!/usr/bin/env bash
# Takes the README's pictures from a real terminal emulator: zolt runs in an
# xterm of 80x25 (TERM=xterm, 16 colours, no COLORTERM) on a virtual X server,
# is walked through a split and the help screen by keys, and each screen is
# saved as a PNG: the presentation, the desk after a split, the help screen
# and the farewell notice.
#
# Usage: doc/screenshots.sh [path/to/zolt] [output directory]
#   (defaults: build/zolt and doc/)
# Needs Debian's xterm, xvfb, xdotool, imagemagick and fonts-dejavu-core; run
# as root, it installs those that are missing with apt-get.
set -euo pipefail

zolt=$(realpath "${1:-build/zolt}")
out=$(realpath "${2:-$(dirname "$0")}")
[[ -x $zolt ]] || { echo "zolt binary not found: $zolt (give its path)" >&2; exit 1; }

# Each command needed, with the Debian package that has it.
declare -A package_of=([xterm]=xterm [Xvfb]=xvfb [xdotool]=xdotool [import]=imagemagick
  [fc-list]=fontconfig)
missing=()
for command in "${!package_of[@]}"; do
  command -v "$command" >/dev/null || missing+=("${package_of[$command]}")
done
fc-list 2>/dev/null | grep -q "DejaVu Sans Mono" || missing+=(fonts-dejavu-core)
if ((${#missing[@]} > 0)); then
  if [[ $(id -u) == 0 ]] && command -v apt-get >/dev/null; then
    apt-get install -y "${missing[@]}" >/dev/null
  else
    echo "install these Debian packages first: ${missing[*]}" >&2
    exit 1
  fi
fi

work=$(mktemp -d)
display=":$((90 + RANDOM % 100))"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done 2>/dev/null || sleep 1

# A source whose parts and sum are the same on every run.
head -c 3500000 < <(yes 'ZOLT splits and merges.') >"$work/BIG.ZIP"
# The keys come through the X server's test extension to the focused window
# (events sent to the window itself would make xterm refuse to set its
# colours); the pointer stays outside it, so no mouse cell shows.
(cd "$work" && exec env -u COLORTERM -u TMUX -u STY TERM=xterm xterm \
  -geometry 80x25+0+0 -fa "DejaVu Sans Mono" -fs 14 -title zolt-shot -e "$zolt; sleep 600") &
pids+=($!)

window=
for _ in $(seq 100); do
  window=$(xdotool search --name zolt-shot 2>/dev/null | head -n 1) && [[ -n $window ]] && break
  sleep 0.1
done
[[ -n $window ]] || { echo "the xterm window never appeared" >&2; exit 1; }
xdotool mousemove 1270 790
xdotool windowfocus --sync "$window"

# Each key or text, then a pause: the prompts empty the keyboard before each key.
key() { xdotool key "$@"; sleep "${pause:-0.5}"; }
type_text() { xdotool type --delay 150 "$1"; sleep 0.5; }
# Waits for what the screen shows to settle (a fade ends), then saves it.
shot() {
  sleep "${2:-1.5}"
  import -window "$window" "$out/$1.png"
  echo "$out/$1.png"
}

shot screen-presentation 2.5
pause=2 key space
key Up
key Return
type_text BIG.Z
key Tab
key Return
type_text disk
key Return
shot screen-desk-split 2.5
pause=2 key space
key F1
shot screen-help
pause=2 key space
key Escape
shot screen-farewell 2
