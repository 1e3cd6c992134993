#!/usr/bin/env bash
# The split on several threads, side by side with the system's split: 1, 2,
# 4 and 8 workers forced (ZOLT_SPLIT_WORKERS) and the count the split chooses,
# each writing its sum file (the default), and the chosen count with --no-sums,
# for a large source in 100 MB parts and for 251 parts of a disk's size; the
# one-worker split against a binary from before the workers; the merge to a
# new name against cat, warm and (on a disk file system, as root) cold.
#
# Usage: bench/split_workers.sh [path/to/zolt]
#   BEFORE=path      a zolt binary from before the workers: adds the one-worker row against it
#   QUICK=1          a short run: 3 rounds and a 256 MiB source
#   ROUNDS=5         rounds; each runs every command of a row once, in alternating order
#   SIZE_MIB=1024    size of the large source
#   PLACES="/dev/shm $TMPDIR"   folders to measure in (tmpfs and a disk file system)
#
# As in bench/run.sh: every row pairs the commands round by round, and a ratio
# is zolt's time over the other command's in the same round, given as the
# median and the range over the rounds; each command runs in a folder of its
# own, the source reached through a hard link; before each warm run the dirty
# pages are written out and a buffer as large as what the run writes is
# touched, so that no run pays for the last one's writeback or page faults.
# MiB is zolt's peak resident memory.
set -euo pipefail

# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
sync_before_warm=1

bench_setup "$@"
before=${BEFORE:+$(realpath "$BEFORE")}
disk_size=1440000
disk_parts=251
worker_counts="1 2 4 8"

big_parts='BIG.[0-9][0-9][0-9] BIG.cfg BIG.sum'
disk_parts_glob='DISK.[0-9][0-9][0-9] DISK.cfg'

# split_rows NAME FILE PART MIB: the split of FILE into PART-byte parts with
# each worker count and the chosen one, against split.
split_rows() {
  local name=$1 file=$2 part=$3 mib=$4 stem=${2%%.*} n
  local parts="$stem.[0-9][0-9][0-9] $stem.cfg $stem.sum"
  row_touch_mib=$((mib + 64))
  for n in $worker_counts; do
    paired_row "split_${name}_w$n" "split $name, $n worker(s) vs split" warm \
      zolt "rm -f $parts" "env ZOLT_SPLIT_WORKERS=$n $zolt /s $file $part" \
      other "rm -f $parts" "split -b $part -d -a 3 $file $stem."
  done
  paired_row "split_${name}_auto" "split $name, workers chosen vs split" warm \
    zolt "rm -f $parts" "$zolt /s $file $part" \
    other "rm -f $parts" "split -b $part -d -a 3 $file $stem."
  paired_row "split_${name}_nosums" "split $name, --no-sums, chosen vs split" warm \
    zolt "rm -f $parts" "$zolt /s $file $part --no-sums" \
    other "rm -f $parts" "split -b $part -d -a 3 $file $stem."
  [[ -z $before ]] ||
    paired_row "split_${name}_before" "split $name, 1 worker vs the binary before" warm \
    zolt "rm -f $parts" "env ZOLT_SPLIT_WORKERS=1 $zolt /s $file $part" \
    other "rm -f $parts" "$before /s $file $part"
}

bench_place() {
  local place=$1
  enter_work "$place" workers
  mkdir src zolt other
  head -c "$((size_mib * 1024 * 1024))" /dev/urandom >src/BIG.BIN
  head -c "$((disk_parts * disk_size))" /dev/urandom >src/DISK.BIN
  for f in BIG.BIN DISK.BIN; do ln src/$f zolt/$f; ln src/$f other/$f; done
  echo "== $place ($place_kind): ${size_mib} MiB source, $rounds rounds, $(nproc) processors"
  paired_table_head

  split_rows "${size_mib}MiB/100MB" BIG.BIN $big_part "$size_mib"
  split_rows "${disk_parts}x$disk_size" DISK.BIN $disk_size $((disk_parts * disk_size / 1048576))

  # The merge to a new name: the parts made once in each folder, the output
  # beside them under a name that is not there before each run.
  (cd zolt && rm -f $big_parts && "$zolt" /s BIG.BIN $big_part </dev/null >/dev/null && rm BIG.BIN)
  cp zolt/BIG.[0-9][0-9][0-9] other/
  row_touch_mib=$((size_mib + 64))
  paired_row merge_big "merge ${size_mib} MiB to a new name vs cat" warm \
    zolt "rm -f BIG.BIN" "$zolt /m BIG" \
    other "rm -f OUT" "cat BIG.[0-9][0-9][0-9] > OUT"
  cmp -s zolt/BIG.BIN src/BIG.BIN || { echo "merge output differs from the source" >&2; exit 1; }
  if cold_measurable; then
    paired_row merge_cold "merge ${size_mib} MiB, cold cache vs cat" cold \
      zolt "rm -f BIG.BIN" "$zolt /m BIG" \
      other "rm -f OUT" "cat BIG.[0-9][0-9][0-9] > OUT"
  fi
  leave_work
}

goal_table() {
  goals_head
  local kind big="${size_mib}MiB/100MB"
  for kind in $(result_kinds); do
    local limit=0.35
    [[ $kind == tmpfs ]] && limit=0.40
    goal "split $big, sums, workers chosen, vs split" "$kind" "split_${big}_auto" 3 $limit
    goal "split $big, sums, 8 workers forced, vs split" "$kind" "split_${big}_w8" 3 $limit
    [[ $kind != tmpfs ]] ||
      goal "split $big, --no-sums, chosen, vs split" "$kind" "split_${big}_nosums" 3 0.25
    goal "split $big, sums, 1 worker, vs split" "$kind" "split_${big}_w1" 3 2.3
    hash_floor_line "$kind" "$(field "$kind" "split_${big}_w8" 7)" "$((size_mib * 1048576))" \
      "$big_part" 8 "$hash_speed"
    goal "split $big, 1 worker vs before" "$kind" "split_${big}_before" 3 1.05
    goal "split ${disk_parts} parts, 1 worker vs before" "$kind" "split_${disk_parts}x${disk_size}_before" 3 1.05
    goal "merge to a new name vs cat" "$kind" merge_big 3 1.0
    goal "merge to a new name, cold cache, vs cat" "$kind" merge_cold 3 1.0
  done
  peak_memory_goal
}

hash_speed=$(hash_mb_per_s)

for place in $places; do bench_place "$place"; done
goal_table
