#!/usr/bin/env bash
# What zolt costs while it waits for the user: wakeups a second and processor
# use at the desk, on the help screen and at a file-name prompt.
#
# Usage: bench/idle.sh [path/to/zolt]
#   SECONDS_EACH=20   how long each screen is left alone and measured
#   STRACE=1          also count the system calls, in a second run (0: skip it)
#
# zolt runs in a detached tmux pane of 80x25. Each screen is reached by keys,
# given a second to settle, then measured over SECONDS_EACH: the context
# switches of the process (voluntary and not: each one is a wakeup) and its
# processor time (user + system, from /proc/PID/stat). When strace is
# installed, a second run under `strace -f -tt` counts the system calls that
# start within each span of the same length; the first run has no tracer.
set -euo pipefail

zolt=$(realpath "${1:-${ZOLT:-build/zolt}}")
seconds_each=${SECONDS_EACH:-20}
[[ -x $zolt ]] || { echo "zolt binary not found: $zolt (give its path)" >&2; exit 1; }
command -v tmux >/dev/null || { echo "tmux is needed" >&2; exit 1; }

socket="zolt-idle-$$"
work=$(mktemp -d)
tm() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() { tm kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

# wait_for TEXT: polls the pane until it shows TEXT (10 s at most).
wait_for() {
  for _ in $(seq 200); do
    tm capture-pane -p | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  echo "the pane never showed: $1" >&2
  tm capture-pane -p >&2
  exit 1
}

clock_ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
switches() {
  awk '/^(non)?voluntary_ctxt_switches/ { n += $2 } END { print n }' "/proc/$1/status"
}
now_of_day() { date +%H:%M:%S.%6N; }

# The zolt process in the pane: the newest process of that name under the pane's shell.
zolt_pid() {
  local shell
  shell=$(tm list-panes -F '#{pane_pid}')
  pgrep -n -f "^$zolt\$" -P "$shell" || pgrep -n -x "$(basename "$zolt" | cut -c1-15)"
}

# start_zolt PREFIX: zolt in a fresh pane (PREFIX runs it, e.g. under strace),
# on its presentation screen.
start_zolt() {
  tm kill-server 2>/dev/null || true
  tm new-session -d -x 80 -y 25 -c "$work" "$1 '$zolt'; exec sleep 3600"
  tm set -g status off
  wait_for "/*OK*\\"
}

# walk ACTION: reaches each screen in turn and runs `ACTION LABEL` on it.
walk() {
  tm send-keys Space
  wait_for "<--Split A File-->"
  "$1" desk
  tm send-keys F1
  wait_for "HELP"
  "$1" help
  tm send-keys Space
  wait_for "<--Split A File-->"
  tm send-keys Up
  wait_for "Split Mode"
  tm send-keys Enter
  wait_for "Name Of The File (Whith Extension):"
  "$1" prompt
  tm send-keys Escape
}

declare -A wakeups cpu calls spans
plain_measure() {
  local pid t0 t1 c0 c1 s0 s1
  pid=$(zolt_pid)
  sleep 1
  c0=$(cpu_ticks "$pid")
  s0=$(switches "$pid")
  t0=$(date +%s%N)
  sleep "$seconds_each"
  t1=$(date +%s%N)
  c1=$(cpu_ticks "$pid")
  s1=$(switches "$pid")
  spans[$1]=$(awk -v t="$((t1 - t0))" 'BEGIN { printf "%.1f", t / 1e9 }')
  wakeups[$1]=$(awk -v t="$((t1 - t0))" -v s="$((s1 - s0))" 'BEGIN { printf "%.2f", s / (t / 1e9) }')
  cpu[$1]=$(awk -v t="$((t1 - t0))" -v c="$((c1 - c0))" -v k="$clock_ticks" \
    'BEGIN { printf "%.3f", 100 * c / k / (t / 1e9) }')
}

traced_measure() {
  local from to
  sleep 1
  from=$(now_of_day)
  sleep "$seconds_each"
  to=$(now_of_day)
  calls[$1]=$(awk -v from="$from" -v to="$to" -v span="$seconds_each" '
    $2 >= from && $2 < to && $3 !~ /^<\.\.\./ { n++ }
    END { printf "%.2f", n / span }' "$work/trace")
}

start_zolt ""
walk plain_measure
if [[ ${STRACE:-1} == 1 ]] && command -v strace >/dev/null; then
  start_zolt "strace -f -tt -o '$work/trace'"
  walk traced_measure
fi

printf "%-8s %8s %12s %12s %10s\n" screen span wakeups/s syscalls/s CPU
for screen in desk help prompt; do
  printf "%-8s %6s s %12s %12s %8s %%\n" "$screen" "${spans[$screen]}" "${wakeups[$screen]}" \
    "${calls[$screen]:--}" "${cpu[$screen]}"
done
