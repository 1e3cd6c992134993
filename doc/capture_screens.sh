#!/usr/bin/env bash
# Runs zolt at 80x25 in a private tmux server, walks through a split and the
# help screen, and prints each screen as plain text: the presentation, the
# desk at the end of a split, the help screen and the farewell notice.
# Usage: doc/capture_screens.sh [path/to/zolt]   (default: build/zolt)
set -euo pipefail

zolt=$(realpath "${1:-build/zolt}")
work=$(mktemp -d)
server="zolt-capture-$$"
tmux_() { tmux -L "$server" "$@"; }
trap 'tmux_ kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

# Polls the pane until it shows `text`; the screen is left in $screen.
screen=
wait_for() {
  for _ in $(seq 100); do
    screen=$(tmux_ capture-pane -p -N)
    grep -qF -- "$1" <<<"$screen" && return
    sleep 0.1
  done
  echo "capture: '$1' never appeared" >&2
  printf '%s\n' "$screen" >&2
  exit 1
}

# Waits for `text`, then prints the screen as a titled block, trailing blanks cut.
shot() {
  wait_for "$2"
  printf '### %s\n\n```\n%s\n```\n\n' "$1" "$(sed 's/[[:space:]]*$//' <<<"$screen")"
}

# A source whose parts and sum are the same on every run.
head -c 3500000 < <(yes 'ZOLT splits and merges.') >"$work/BIG.ZIP"
tmux_ -f /dev/null new-session -d -x 80 -y 25 -e COLORTERM=truecolor -c "$work" \
  "$zolt; sleep 60"
tmux_ set-option -g status off

shot "The presentation screen" "/*OK*\\"
tmux_ send-keys Space
wait_for "Click Mode"
tmux_ send-keys Up
sleep 0.3
tmux_ send-keys Enter
sleep 0.3
tmux_ send-keys -l BIG.Z
tmux_ send-keys Tab
sleep 0.3
tmux_ send-keys Enter
sleep 0.3
tmux_ send-keys -l disk
tmux_ send-keys Enter
shot "The desk during a split: BIG.ZIP into floppy-sized parts, done" "Work Done!"
tmux_ send-keys Space
sleep 0.5
tmux_ send-keys F1
shot "The help screen (F1)" "Pressez Une Touche"
tmux_ send-keys Space
sleep 1
tmux_ send-keys Escape
shot "The farewell notice" "Bye Et Merci"
