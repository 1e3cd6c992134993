#!/usr/bin/env bash
# The recovery parts: the split with 2 of them against `split` and against
# the split with sums alone, `zolt --repair` of one lost 100 MB part against
# `cat` of the whole set, the merge of that set with one part lost (rebuilt
# while it joins) against the same `cat`, and the peak memory of a set of 251 parts with 4;
# par2 create and repair of the same set once each, for reference, where par2
# is installed.
#
# Usage: bench/recovery.sh [path/to/zolt]
#   QUICK=1          a short run: 3 rounds and a 256 MiB source
#   ROUNDS=5         rounds; each runs every command of a row once, in alternating order
#   SIZE_MIB=1024    size of the source, split into 100 MB parts
#   PLACE=/dev/shm   the folder measured in (tmpfs)
#
# As in bench/run.sh: every row pairs the commands round by round, and a ratio
# is zolt's time over the other command's in the same round, given as the
# median and the range over the rounds; MiB is zolt's peak resident memory.
set -euo pipefail

# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

bench_setup "$@"
place=${PLACE:-/dev/shm}

# once LABEL DIR PREP CMD: one timed run, for reference (no ratio).
once() {
  local log
  log=$(mktemp)
  run_in "$log" "$2" "$3" "$4" warm
  read -r us _ <"$log"
  rm -f "$log"
  printf "%-${label_width}s %8.3f\n" "$1" "$(echo "$us / 1000000" | bc -l)"
}

enter_work "$place" recovery
mkdir rec sums coreutils repair merge cat par2
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >SOURCE
for d in rec sums coreutils; do ln SOURCE "$d/BIG.BIN"; done
echo "== $place ($place_kind): ${size_mib} MiB in 100 MB parts, $rounds rounds, $(nproc) processors"
paired_table_head

clean_set='rm -f BIG.[0-9][0-9][0-9] BIG.R[0-9][0-9] BIG.cfg BIG.sum'
row_touch_mib=$((size_mib * 13 / 10 + 64))
paired_row split_recovery "split with sums and 2 recovery parts vs split" warm \
  rec "$clean_set" "$zolt /s BIG.BIN $big_part --recovery=2" \
  coreutils "rm -f BIG.[0-9][0-9][0-9]" "split -b $big_part -d -a 3 BIG.BIN BIG."
paired_row split_recovery_sums "split with 2 recovery parts vs with sums alone" warm \
  rec "$clean_set" "$zolt /s BIG.BIN $big_part --recovery=2" \
  sums "$clean_set" "$zolt /s BIG.BIN $big_part"

rm -rf sums coreutils
# The set of the rows below, made once; cat reads the same parts.
ln SOURCE repair/BIG.BIN
(cd repair && "$zolt" /s BIG.BIN $big_part --recovery=2 </dev/null >/dev/null && rm BIG.BIN)
cp repair/BIG.[0-9][0-9][0-9] cat/
cp repair/BIG.* merge/
row_touch_mib=$((size_mib * 2 + 64))
paired_row merge_lost "merge with one lost 100 MB part vs cat of the set" warm \
  merge "rm -f BIG.005 BIG.BIN" "$zolt /m BIG" \
  cat "rm -f OUT" "cat BIG.[0-9][0-9][0-9] > OUT"
cmp merge/BIG.BIN SOURCE || { echo "the merge with a lost part is not the source" >&2; exit 1; }
rm -rf merge
row_touch_mib=$((size_mib + 64))
paired_row repair_one "--repair of one lost 100 MB part vs cat of the set" warm \
  repair "rm -f BIG.005" "$zolt --repair BIG" \
  cat "rm -f OUT" "cat BIG.[0-9][0-9][0-9] > OUT"
(cd repair && sha256sum --quiet -c BIG.sum) || { echo "the repaired set fails its sums" >&2; exit 1; }
rm -f cat/OUT

# Floppy-sized parts: 251 data parts and 4 recovery parts, for the memory of
# the largest set.
mkdir many many_split
head -c $((250 * 1440000 + 1000)) SOURCE >many/BIG.BIN
ln many/BIG.BIN many_split/BIG.BIN
row_touch_mib=512
paired_row many_parts "split of 251 parts with 4 recovery parts vs split" warm \
  many "$clean_set" "$zolt /s BIG.BIN disk --recovery=4" \
  many_split "rm -f BIG.[0-9][0-9][0-9]" "split -b 1440000 -d -a 3 BIG.BIN BIG."
rm -rf many many_split

if command -v par2 >/dev/null; then
  echo "== par2, once each, for reference (18 % redundancy over the same parts)"
  cp repair/BIG.[0-9][0-9][0-9] par2/
  once "par2 create -r18" par2 true "par2 create -q -q -r18 BIG.par2 BIG.[0-9][0-9][0-9]"
  once "par2 repair of one lost part" par2 "rm -f BIG.005" "par2 repair -q -q BIG.par2"
  once "zolt split with 2 recovery parts (same run)" rec "$clean_set" \
    "$zolt /s BIG.BIN $big_part --recovery=2"
  once "zolt --repair of one lost part (same run)" repair "rm -f BIG.005" "$zolt --repair BIG"
else
  echo "(par2 is not installed: no reference rows)"
fi

goals_head
goal "split with 2 recovery parts vs split" "$place_kind" split_recovery 3 0.6
goal "split with 2 recovery parts vs sums alone" "$place_kind" split_recovery_sums 3 1.7
goal "--repair of one lost part vs cat" "$place_kind" repair_one 3 0.3
goal "merge with one lost part vs cat" "$place_kind" merge_lost 3 1.5
memory_goal "zolt peak memory, any set" all "$peak_rss" 96
memory_goal "zolt peak memory, the set of 11 parts" all \
  "$(awk '$2 != "many_parts" && $6 > m { m = $6 } END { print m + 0 }' "$results")" 32
