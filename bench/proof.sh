#!/usr/bin/env bash
# The merge that proves its parts against the sum file, side by side with
# cat (warm, and cold on a disk file system as root) and with the same merge
# once the sum file is removed; the join's own one pass on one thread against
# cat, for the record of the ways; and `zolt --check` against the same hash on
# every core (openssl dgst through xargs) and against `sha256sum -c`.
#
# Usage: bench/proof.sh [path/to/zolt]
#   QUICK=1          a short run: 3 rounds and a 256 MiB source
#   ROUNDS=5         rounds; each runs every command of a row once, in alternating order
#   SIZE_MIB=1024    size of the source, split into 100 MB parts
#   PLACES="/dev/shm $TMPDIR"   folders to measure in (tmpfs and a disk file system)
#
# As in bench/run.sh: every row pairs the commands round by round, and a ratio
# is zolt's time over the other command's in the same round, given as the
# median and the range over the rounds; each command runs in a folder of its
# own. MiB is zolt's peak resident memory.
set -euo pipefail

# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
sync_before_warm=1

bench_setup "$@"

bench_place() {
  local place=$1
  enter_work "$place" proof
  mkdir proof nosum other
  head -c "$((size_mib * 1024 * 1024))" /dev/urandom >proof/BIG.BIN
  cp proof/BIG.BIN SOURCE
  # The set and its sum file (as sha256sum writes it, where the split wrote none).
  (cd proof && "$zolt" /s BIG.BIN $big_part </dev/null >/dev/null && rm BIG.BIN &&
    { [[ -e BIG.sum ]] || sha256sum BIG.[0-9][0-9][0-9] >BIG.sum; })
  cp proof/BIG.[0-9][0-9][0-9] proof/BIG.cfg nosum/
  cp proof/BIG.[0-9][0-9][0-9] proof/BIG.sum other/
  echo "== $place ($place_kind): ${size_mib} MiB in 100 MB parts, $rounds rounds, $(nproc) processors"
  paired_table_head

  row_touch_mib=$((size_mib + 64))
  paired_row merge_proof "merge with proof to a new name vs cat" warm \
    proof "rm -f BIG.BIN" "$zolt /m BIG" \
    other "rm -f OUT" "cat BIG.[0-9][0-9][0-9] > OUT"
  paired_row merge_proof_nosum "merge with proof vs the same, sum file removed" warm \
    proof "rm -f BIG.BIN" "$zolt /m BIG" \
    nosum "rm -f BIG.BIN" "$zolt /m BIG"
  paired_row merge_one_pass "merge with proof, one pass on one thread, vs cat" warm \
    proof "rm -f BIG.BIN" "env ZOLT_MERGE_PROOF_THREADS=0 $zolt /m BIG" \
    other "rm -f OUT" "cat BIG.[0-9][0-9][0-9] > OUT"
  cmp -s proof/BIG.BIN SOURCE || { echo "merge output differs from the source" >&2; exit 1; }
  if cold_measurable; then
    paired_row merge_proof_cold "merge with proof, cold cache, vs cat" cold \
      proof "rm -f BIG.BIN" "$zolt /m BIG" \
      other "rm -f OUT" "cat BIG.[0-9][0-9][0-9] > OUT"
  fi
  rm -f proof/BIG.BIN other/OUT
  row_touch_mib=64
  paired_row check_xargs "--check vs xargs -P nproc openssl dgst" warm \
    proof true "$zolt --check BIG" \
    other true "sh -c 'ls BIG.[0-9][0-9][0-9] | xargs -P $(nproc) -n 1 openssl dgst -sha256'"
  paired_row check_sha256sum "--check vs sha256sum -c" warm \
    proof true "$zolt --check BIG" \
    other true "sha256sum -c BIG.sum"
  leave_work
}

goal_table() {
  goals_head
  local kind
  for kind in $(result_kinds); do
    goal "merge with proof vs cat, warm" "$kind" merge_proof 3 1.1
    goal "merge with proof vs the same without sum file" "$kind" merge_proof_nosum 3 1.15
    goal "merge with proof vs cat, cold" "$kind" merge_proof_cold 3 1.0
    goal "merge, one pass on one thread, vs cat (no goal)" "$kind" merge_one_pass 3 9
    if [[ $kind == tmpfs ]]; then
      goal "--check vs xargs openssl on every core" "$kind" check_xargs 3 1.2
      goal "--check vs sha256sum -c" "$kind" check_sha256sum 3 0.25
    else
      goal "--check vs xargs openssl on every core (no goal)" "$kind" check_xargs 3 9
      goal "--check vs sha256sum -c (no goal)" "$kind" check_sha256sum 3 9
    fi
  done
  peak_memory_goal
}

for place in $places; do bench_place "$place"; done
goal_table
