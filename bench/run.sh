#!/usr/bin/env bash
# Split and merge speed of zolt against coreutils split and cat.
#
# Usage: bench/run.sh [path/to/zolt]
#   ROUNDS=5        rounds; each round runs every command once, alternating A B A B
#   SIZE_MIB=1024   size of the source file
#   PLACES="/dev/shm /tmp"   directories to measure in (memory and disk file systems)
#   TOUCH_MIB=2400  memory touched before each run to steady the timings
#
# For each place it reports the median wall time of each command, the ratio
# zolt / other, and the peak memory (max RSS) of each. zolt runs from the
# command line with standard input at its end, so its final key wait ends at once.
# Every zolt run also pays a small fixed cost that does not depend on the file
# (start-up and the menu pass's pause of one timer tick; without a terminal the
# closing fade does not pause). The "zolt tiny" column measures it on a 1-byte
# file, and "net" is the ratio with that cost taken off: the copy itself.
# A split into 1 440 000-byte parts is limited to 251 parts: that case uses the
# largest source zolt can split at that size (251 x 1 440 000 bytes).
set -euo pipefail

zolt=$(realpath "${1:-${ZOLT:-build/zolt}}")
rounds=${ROUNDS:-5}
size_mib=${SIZE_MIB:-1024}
places=${PLACES:-"/dev/shm ${TMPDIR:-/tmp}"}
touch_mib=${TOUCH_MIB:-2400}
disk_parts_bytes=$((251 * 1440000))

[[ -x $zolt ]] || { echo "zolt binary not found: $zolt (give its path)" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "GNU time (/usr/bin/time) is needed for peak memory" >&2; exit 1; }

# Memory freed by one run goes back to the host and the next run pays page
# faults for it: touching a large buffer first makes the runs comparable.
steady() { dd if=/dev/zero of=/dev/null bs="${touch_mib}M" count=1 status=none; }

# run_timed LOG CMD: runs CMD (a shell command) in the current directory;
# appends "seconds max_rss_kib" to LOG. Fails when CMD fails.
run_timed() {
  local log=$1 cmd=$2 rss start end
  local rss_file
  rss_file=$(mktemp)
  start=$(date +%s%N)
  if ! /usr/bin/time -f '%M' -o "$rss_file" bash -c "exec $cmd" </dev/null >/dev/null 2>&1; then
    echo "command failed: $cmd (in $PWD)" >&2
    rm -f "$rss_file"
    exit 1
  fi
  end=$(date +%s%N)
  rss=$(tail -n 1 "$rss_file")
  rm -f "$rss_file"
  echo "$(( (end - start) / 1000 )) $rss" >>"$log"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column_of() { awk -v c="$2" '{ print $c }' "$1"; }

# compare LABEL PREP_A CMD_A PREP_B CMD_B BASE_CMD: alternates A, B and the
# baseline (zolt doing the same on a tiny file) for the rounds and prints one
# line: medians, the ratio A / B, the ratio once the baseline's fixed cost is
# taken from A, and peak memory.
compare() {
  local label=$1 prep_a=$2 cmd_a=$3 prep_b=$4 cmd_b=$5 cmd_base=$6
  local log_a log_b log_base
  log_a=$(mktemp)
  log_b=$(mktemp)
  log_base=$(mktemp)
  for ((r = 0; r < rounds; r++)); do
    eval "$prep_a"; steady; run_timed "$log_a" "$cmd_a"
    eval "$prep_b"; steady; run_timed "$log_b" "$cmd_b"
    steady; run_timed "$log_base" "$cmd_base"
  done
  local ta tb t0 ma mb
  ta=$(column_of "$log_a" 1 | median)
  tb=$(column_of "$log_b" 1 | median)
  t0=$(column_of "$log_base" 1 | median)
  ma=$(column_of "$log_a" 2 | sort -n | tail -n 1)
  mb=$(column_of "$log_b" 2 | sort -n | tail -n 1)
  awk -v l="$label" -v ta="$ta" -v tb="$tb" -v t0="$t0" -v ma="$ma" -v mb="$mb" 'BEGIN {
    printf "%-30s %8.3f s %8.3f s %8.3f s %6.3f %6.3f %7.1f MiB %7.1f MiB\n",
      l, ta / 1e6, tb / 1e6, t0 / 1e6, ta / tb, (ta - t0) / tb, ma / 1024, mb / 1024 }'
  rm -f "$log_a" "$log_b" "$log_base"
}

clean_parts() { rm -f BIG.[0-9][0-9][0-9] BIG.cfg; }

bench_place() {
  local place=$1 work
  work=$(mktemp -d "$place/zolt-bench.XXXXXX")
  current_work=$work
  cd "$work"
  mkdir split merge
  head -c "$((size_mib * 1024 * 1024))" /dev/urandom >split/BIG.BIN
  head -c "$disk_parts_bytes" split/BIG.BIN >split/DISK.BIN
  printf 'x' >split/TINY.BIN
  echo "== $place: ${size_mib} MiB source, $rounds rounds (medians; peak memory is the maximum)"
  printf "%-30s %10s %10s %10s %6s %6s %11s %11s\n" \
    case zolt other "zolt tiny" ratio net "zolt mem" "other mem"
  cd split
  local disk_bytes big_parts
  disk_bytes=$(stat -c %s DISK.BIN)
  compare "split 1440000 (${disk_bytes} B)" \
    'rm -f DISK.[0-9][0-9][0-9] DISK.cfg' "$zolt /s DISK.BIN 1440000" \
    'rm -f DISK.[0-9][0-9][0-9] DISK.cfg' "split -b 1440000 -d -a 3 DISK.BIN DISK." \
    "$zolt /s TINY.BIN 1440000"
  compare "split 100000000 (${size_mib} MiB)" \
    clean_parts "$zolt /s BIG.BIN 100000000" \
    clean_parts "split -b 100000000 -d -a 3 BIG.BIN BIG." \
    "$zolt /s TINY.BIN 100000000"
  clean_parts
  "$zolt" /s BIG.BIN 100000000 </dev/null >/dev/null
  mv BIG.[0-9][0-9][0-9] BIG.cfg ../merge/
  "$zolt" /s TINY.BIN 3 </dev/null >/dev/null
  mv TINY.000 TINY.cfg ../merge/
  cd ../merge
  big_parts=$(ls BIG.[0-9][0-9][0-9] | wc -l)
  compare "merge ${big_parts} parts (${size_mib} MiB)" \
    'rm -f BIG.BIN' "$zolt /m BIG" \
    'rm -f OUT' "cat BIG.[0-9][0-9][0-9] > OUT" \
    "$zolt /m TINY"
  "$zolt" /m BIG </dev/null >/dev/null
  cmp -s BIG.BIN ../split/BIG.BIN || { echo "merge output differs from the source" >&2; exit 1; }
  cd /
  rm -rf "$work"
  current_work=
}

current_work=
trap '[[ -n $current_work ]] && rm -rf "$current_work"' EXIT

for place in $places; do bench_place "$place"; done
