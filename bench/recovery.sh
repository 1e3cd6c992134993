#!/usr/bin/env bash
# The recovery parts: the split with 2 of them against `split` and against
# the split with sums alone, `zolt --repair` of one lost 100 MB part against
# `cat` of the whole set, and the peak memory of a set of 251 parts with 4;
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

zolt=$(realpath "${1:-${ZOLT:-build/zolt}}")
quick=${QUICK:-0}
rounds=${ROUNDS:-$([[ $quick == 1 ]] && echo 3 || echo 5)}
size_mib=${SIZE_MIB:-$([[ $quick == 1 ]] && echo 256 || echo 1024)}
place=${PLACE:-/dev/shm}
big_part=100000000
row_touch_mib=0

[[ -x $zolt ]] || { echo "zolt binary not found: $zolt (give its path)" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "GNU time (/usr/bin/time) is needed for peak memory" >&2; exit 1; }

results=$(mktemp)  # one line per row: place key ratio lo hi rss
peak_rss=0
peak_rss_11=0

# row KEY LABEL ZDIR ZPREP ZCMD ODIR OPREP OCMD: zolt (Z) against the other
# command (O), warm, their order alternating from round to round.
row() {
  local key=$1 label=$2 zdir=$3 zprep=$4 zcmd=$5 odir=$6 oprep=$7 ocmd=$8
  local lz lo tz to ratio lo_r hi_r rss
  lz=$(mktemp)
  lo=$(mktemp)
  paired_rounds warm "$lz" "$zdir" "$zprep" "$zcmd" "$lo" "$odir" "$oprep" "$ocmd"
  read -r tz to ratio lo_r hi_r rss <<<"$(stats "$lz" "$lo")"
  rm -f "$lz" "$lo"
  ((rss > peak_rss)) && peak_rss=$rss
  [[ $key == many_parts ]] || { ((rss > peak_rss_11)) && peak_rss_11=$rss; }
  printf "%-52s %8.3f %8.3f %5.2f [%4.2f-%4.2f] %6.1f\n" \
    "$label" "$tz" "$to" "$ratio" "$lo_r" "$hi_r" "$(echo "$rss / 1024" | bc -l)"
  echo "$place_kind $key $ratio $lo_r $hi_r $rss" >>"$results"
}

# once LABEL DIR PREP CMD: one timed run, for reference (no ratio).
once() {
  local log
  log=$(mktemp)
  run_in "$log" "$2" "$3" "$4" warm
  read -r us _ <"$log"
  rm -f "$log"
  printf "%-52s %8.3f\n" "$1" "$(echo "$us / 1000000" | bc -l)"
}

place_kind=$(df --output=fstype "$place" | tail -n 1)
work=$(mktemp -d "$place/zolt-recovery.XXXXXX")
trap 'rm -rf "$work"; rm -f "$results"' EXIT
cd "$work"
mkdir rec sums coreutils repair cat par2
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >SOURCE
for d in rec sums coreutils; do ln SOURCE "$d/BIG.BIN"; done
echo "== $place ($place_kind): ${size_mib} MiB in 100 MB parts, $rounds rounds, $(nproc) processors"
printf "%-52s %8s %8s %17s %6s\n" case "zolt s" "other s" "ratio [range]" "MiB"

clean_set='rm -f BIG.[0-9][0-9][0-9] BIG.R[0-9][0-9] BIG.cfg BIG.sum'
row_touch_mib=$((size_mib * 13 / 10 + 64))
row split_recovery "split with sums and 2 recovery parts vs split" \
  rec "$clean_set" "$zolt /s BIG.BIN $big_part --recovery=2" \
  coreutils "rm -f BIG.[0-9][0-9][0-9]" "split -b $big_part -d -a 3 BIG.BIN BIG."
row split_recovery_sums "split with 2 recovery parts vs with sums alone" \
  rec "$clean_set" "$zolt /s BIG.BIN $big_part --recovery=2" \
  sums "$clean_set" "$zolt /s BIG.BIN $big_part"

# The set of the rows below, made once; cat reads the same parts.
ln SOURCE repair/BIG.BIN
(cd repair && "$zolt" /s BIG.BIN $big_part --recovery=2 </dev/null >/dev/null && rm BIG.BIN)
cp repair/BIG.[0-9][0-9][0-9] cat/
row_touch_mib=$((size_mib + 64))
row repair_one "--repair of one lost 100 MB part vs cat of the set" \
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
row many_parts "split of 251 parts with 4 recovery parts vs split" \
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

echo "== goals (median of paired ratios [range])"
goal "split with 2 recovery parts vs split" "$place_kind" split_recovery 3 0.6
goal "split with 2 recovery parts vs sums alone" "$place_kind" split_recovery_sums 3 1.7
goal "--repair of one lost part vs cat" "$place_kind" repair_one 3 0.3
echo "(the merge that rebuilds a lost part while it joins: no row, it is not built yet)"
awk -v m="$peak_rss" -v e="$peak_rss_11" 'BEGIN {
  printf "%-52s %-6s %5.1f MiB                   < 96    %s\n", "zolt peak memory, any set", "all",
    m / 1024, (m < 96 * 1024) ? "met" : "MISSED"
  printf "%-52s %-6s %5.1f MiB                   < 32    %s\n", "zolt peak memory, the set of 11 parts", "all",
    e / 1024, (e < 32 * 1024) ? "met" : "MISSED" }'
