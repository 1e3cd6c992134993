#!/usr/bin/env bash
# The speed goals in one run: every operation against the tool a user would
# reach for otherwise (split, cat, openssl on every core), its fixed cost
# against theirs on one byte, small parts, and par2's create, verify and
# repair of the same set where par2 is installed; then the goal table, each
# goal met or missed with its range, and the load the machine carried.
#
# Usage: bench/goals.sh [path/to/zolt]
#   QUICK=1          a short run: 3 rounds and a 256 MiB source
#   ROUNDS=5         rounds; each runs both commands of a row once, in alternating order
#   SIZE_MIB=1024    size of the source, split into 100 MB parts
#   PLACE=/dev/shm   the folder measured in (tmpfs)
#   LOADED=1         half the processors kept busy by other work meanwhile
#                    (the loaded variant: each goal may be 1.25x its quiet one)
#   PAR2=path        the par2 to compare with (default: par2 on the PATH);
#                    PAR2=none leaves its rows out
#   PAR2_ROUNDS=3    rounds of its rows (par2cmdline takes a minute a verify)
#
# As in bench/run.sh: every row pairs the commands round by round, and a ratio
# is zolt's time over the other command's in the same round, given as the
# median and the range over the rounds; each command runs in a folder of its
# own; MiB is zolt's peak resident memory. The fixed-cost rows give the
# difference of the medians in milliseconds. "load" is the one-minute load
# average as the row began.
set -euo pipefail

# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

bench_setup "$@"
place=${PLACE:-/dev/shm}
loaded=${LOADED:-0}
par2=${PAR2:-$(command -v par2 || echo none)}
cpus=$(nproc)
busy_pids=()

stop_busy() {
  local pid
  for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  busy_pids=()
}

# The other work of the loaded variant: a busy loop on each of half the processors.
start_busy() {
  local n
  for ((n = 0; n < cpus / 2; n++)); do
    bash -c 'while :; do :; done' &
    busy_pids+=("$!")
  done
}

trap 'stop_busy; [[ -n $current_work ]] && rm -rf "$current_work"; rm -f "$results"' EXIT

load_now() { cut -d ' ' -f 1 /proc/loadavg; }

# goal_row KEY LABEL TEMP ZDIR ZPREP ZCMD ODIR OPREP OCMD: a paired row, the
# load as it began in its label.
goal_row() {
  local key=$1 label=$2 load
  shift 2
  load=$(load_now)
  loads+=("$load")
  paired_row "$key" "$label (load $load)" "$@"
}

# ms_row KEY LABEL ZDIR ZPREP ZCMD ODIR OPREP OCMD: a paired row of short runs
# (three times the rounds), whose goal is on the difference of the times
# (ms, round by round), recorded as KEY_ms.
ms_row() {
  local key=$1 label=$2 saved=$rounds
  shift 2
  rounds=$((rounds * 3))
  goal_row "$key" "$label" warm "$@"
  rounds=$saved
  local line
  line=$(awk -v key="$key" '$2 == key { print $1, key "_ms", $9, $10, $11, $6, $7 }' "$results")
  echo "$line" >>"$results"
}

loads=()
enter_work "$place" goals
[[ $loaded == 1 ]] && start_busy
size=$((size_mib * 1024 * 1024))
head -c "$size" /dev/urandom >SOURCE
clean_set='rm -f BIG.[0-9][0-9][0-9] BIG.R[0-9][0-9] BIG.cfg BIG.sum'
coreutils_split="split -b $big_part -d -a 3 BIG.BIN BIG."
mkdir split_z split_o split_s
for d in split_z split_o split_s; do ln SOURCE "$d/BIG.BIN"; done
echo "== $place ($place_kind): ${size_mib} MiB in 100 MB parts, $rounds rounds, $cpus processors$(
  [[ $loaded == 1 ]] && echo ", $((cpus / 2)) kept busy")"
paired_table_head

row_touch_mib=$((size_mib * 13 / 10 + 64))
goal_row split_sums "split with sums vs split" warm \
  split_z "$clean_set" "$zolt /s BIG.BIN $big_part" \
  split_o "rm -f BIG.[0-9][0-9][0-9]" "$coreutils_split"
goal_row split_nosums "split --no-sums vs split" warm \
  split_z "$clean_set" "$zolt /s BIG.BIN $big_part --no-sums" \
  split_o "rm -f BIG.[0-9][0-9][0-9]" "$coreutils_split"
goal_row split_recovery "split --recovery=2 vs split" warm \
  split_z "$clean_set" "$zolt /s BIG.BIN $big_part --recovery=2" \
  split_o "rm -f BIG.[0-9][0-9][0-9]" "$coreutils_split"
goal_row split_recovery_sums "split --recovery=2 vs split with sums" warm \
  split_z "$clean_set" "$zolt /s BIG.BIN $big_part --recovery=2" \
  split_s "$clean_set" "$zolt /s BIG.BIN $big_part"
rm -rf split_o split_s

# The set with sums and 2 recovery parts, made once; each row works on links
# to its files (the machine's memory is shared: tmpfs holds every copy), which
# nothing writes in place: a part rebuilt is written aside and renamed.
(cd split_z && $clean_set && "$zolt" /s BIG.BIN $big_part --recovery=2 </dev/null >/dev/null &&
  rm BIG.BIN)
mkdir merge_z lost_z repair_z check_z cat_o
ln split_z/BIG.[0-9][0-9][0-9] split_z/BIG.cfg split_z/BIG.sum merge_z/
ln split_z/BIG.* lost_z/
ln split_z/BIG.* repair_z/
ln split_z/BIG.[0-9][0-9][0-9] split_z/BIG.sum check_z/
ln split_z/BIG.[0-9][0-9][0-9] cat_o/
row_touch_mib=$((size_mib * 2 + 64))
goal_row merge_proof "merge with proof vs cat" warm \
  merge_z "rm -f BIG.BIN" "$zolt /m BIG" \
  cat_o "rm -f OUT" "cat BIG.[0-9][0-9][0-9] > OUT"
cmp -s merge_z/BIG.BIN SOURCE || { echo "the merge is not the source" >&2; exit 1; }
rm -rf merge_z
goal_row merge_lost "merge with one lost part vs cat" warm \
  lost_z "rm -f BIG.005 BIG.BIN" "$zolt /m BIG" \
  cat_o "rm -f OUT" "cat BIG.[0-9][0-9][0-9] > OUT"
cmp -s lost_z/BIG.BIN SOURCE || { echo "the merge with a lost part is not the source" >&2; exit 1; }
rm -rf lost_z
row_touch_mib=$((size_mib + 64))
goal_row repair_one "--repair of one lost part vs cat" warm \
  repair_z "rm -f BIG.005" "$zolt --repair BIG" \
  cat_o "rm -f OUT" "cat BIG.[0-9][0-9][0-9] > OUT"
(cd repair_z && sha256sum --quiet -c BIG.sum) || { echo "the repaired set fails its sums" >&2; exit 1; }
rm -f cat_o/OUT
row_touch_mib=64
goal_row check_xargs "--check vs xargs -P $cpus openssl dgst" warm \
  check_z true "$zolt --check BIG" \
  cat_o true "sh -c 'ls BIG.[0-9][0-9][0-9] | xargs -P $cpus -n 1 openssl dgst -sha256'"
rm -rf check_z split_z cat_o

# 251 parts of 4 MB and 4 recovery parts.
many_size=$((251 * 4000000))
mkdir many_z many_o
head -c "$((many_size < size ? many_size : size))" SOURCE >many_z/BIG.BIN
ln many_z/BIG.BIN many_o/BIG.BIN
row_touch_mib=$((size_mib * 13 / 10 + 64))
goal_row many_recovery "split 251 parts of 4 MB, 4 recovery parts, vs split" warm \
  many_z "$clean_set" "$zolt /s BIG.BIN 4000000 --recovery=4" \
  many_o "rm -f BIG.[0-9][0-9][0-9]" "split -b 4000000 -d -a 3 BIG.BIN BIG."
rm -rf many_o

# The fixed cost: one byte.
mkdir tiny_z tiny_o
printf x >tiny_z/T.BIN
printf x >tiny_o/T.BIN
row_touch_mib=16
ms_row tiny_split "1-byte split vs split" \
  tiny_z "rm -f T.[0-9][0-9][0-9] T.cfg T.sum" "$zolt /s T.BIN 1000" \
  tiny_o "rm -f T.[0-9][0-9][0-9]" "split -b 1000 -d -a 3 T.BIN T."
(cd tiny_z && "$zolt" /s T.BIN 1000 </dev/null >/dev/null && rm T.BIN)
(cd tiny_o && split -b 1000 -d -a 3 T.BIN T.)
ms_row tiny_merge "1-byte merge vs cat" \
  tiny_z "rm -f T.BIN" "$zolt /m T" \
  tiny_o "rm -f OUT" "cat T.000 > OUT"

# 251 small parts, empty folder, with sums.
mkdir small_z small_o
head -c $((251 * 16000)) SOURCE >small_z/S.BIN
ln small_z/S.BIN small_o/S.BIN
goal_row small_split "split 251 parts of 16 000 B vs split" warm \
  small_z "rm -f S.[0-9][0-9][0-9] S.cfg S.sum" "$zolt /s S.BIN 16000" \
  small_o "rm -f S.[0-9][0-9][0-9]" "split -b 16000 -d -a 3 S.BIN S."
(cd small_z && rm S.BIN)
goal_row small_merge "merge 251 parts of 16 000 B vs cat" warm \
  small_z "rm -f S.BIN" "$zolt /m S" \
  small_o "rm -f OUT" "cat S.[0-9][0-9][0-9] > OUT"
rm -rf small_z small_o tiny_z tiny_o

if [[ $par2 != none ]]; then
  par2_version=$("$par2" -V 2>&1 | head -n 1)
  echo "== against $par2_version ($par2): block = part size, the same recovery parts' count"
  saved_rounds=$rounds
  rounds=${PAR2_ROUNDS:-3}
  mkdir par2_z par2_o
  ln SOURCE par2_z/BIG.BIN
  ln SOURCE par2_o/BIG.BIN
  row_touch_mib=$((size_mib * 13 / 10 + 64))
  goal_row par2_create "create vs split + par2 create, 2 recovery parts" warm \
    par2_z "$clean_set" "$zolt /s BIG.BIN $big_part --recovery=2" \
    par2_o "rm -f BIG.[0-9][0-9][0-9] BIG*.par2" \
    "sh -c '$coreutils_split && $par2 create -q -q -s$big_part -c2 BIG.par2 BIG.[0-9][0-9][0-9]'"
  (cd par2_z && rm BIG.BIN)
  (cd par2_o && rm BIG.BIN)
  row_touch_mib=64
  goal_row par2_verify "--check vs par2 verify" warm \
    par2_z true "$zolt --check BIG" \
    par2_o true "$par2 verify -q -q BIG.par2"
  row_touch_mib=$((size_mib + 64))
  goal_row par2_repair "--repair of one lost part vs par2 repair" warm \
    par2_z "rm -f BIG.005" "$zolt --repair BIG" \
    par2_o "rm -f BIG.005" "$par2 repair -q -q BIG.par2"
  rm -rf par2_o
  (cd many_z && rm -f BIG.BIN && mkdir -p ../many_p && ln BIG.[0-9][0-9][0-9] ../many_p/)
  (cd many_p && $par2 create -q -q -s4000000 -c4 BIG.par2 BIG.[0-9][0-9][0-9] >/dev/null)
  goal_row par2_many_repair "--repair of 1 lost of 251 parts vs par2 repair" warm \
    many_z "rm -f BIG.100" "$zolt --repair BIG" \
    many_p "rm -f BIG.100" "$par2 repair -q -q BIG.par2"
  rm -rf many_p
  rounds=$saved_rounds
fi
rm -rf many_z par2_z
stop_busy
leave_work

# The goal table: the quiet goals, or 1.25 times them when loaded.
scale=$([[ $loaded == 1 ]] && echo 1.25 || echo 1)
lim() { awk -v g="$1" -v s="$scale" 'BEGIN { printf "%.3g", g * s }'; }
goals_head
k=$place_kind
goal "split with sums vs split" "$k" split_sums 3 "$(lim 0.33)"
goal "split --no-sums vs split" "$k" split_nosums 3 "$(lim 0.18)"
goal "split --recovery=2 vs split" "$k" split_recovery 3 "$(lim 0.45)"
goal "split --recovery=2 vs split with sums" "$k" split_recovery_sums 3 "$(lim 1.25)"
goal "merge with proof vs cat" "$k" merge_proof 3 "$(lim 0.9)"
goal "merge with one lost part vs cat" "$k" merge_lost 3 "$(lim 1.0)"
goal "--check vs xargs openssl dgst, same CPUs" "$k" check_xargs 3 "$(lim 0.9)"
goal "--repair of one lost part vs cat" "$k" repair_one 3 "$(lim 0.2)"
goal "split 251 parts of 4 MB, 4 recovery, vs split" "$k" many_recovery 3 "$(lim 0.5)"
goal "1-byte split vs split, + ms" "$k" tiny_split_ms 3 "$(lim 1)"
goal "1-byte merge vs cat, + ms" "$k" tiny_merge_ms 3 "$(lim 1)"
goal "251 parts of 16 000 B, split vs split" "$k" small_split 3 "$(lim 1.1)"
goal "251 parts of 16 000 B, merge vs cat" "$k" small_merge 3 "$(lim 1.1)"
if [[ $par2 != none ]]; then
  echo "-- against $par2_version (ratio: zolt's time over par2's; 0.1 = 10x faster)"
  goal "create vs split + par2 create" "$k" par2_create 3 0.1
  goal "--check vs par2 verify" "$k" par2_verify 3 0.2
  goal "--repair of one lost part vs par2 repair" "$k" par2_repair 3 0.067
  goal "--repair of 1 lost of 251 parts vs par2 repair" "$k" par2_many_repair 3 0.2
fi
peak_memory_goal_any() { memory_goal "zolt peak memory, any row" all "$peak_rss" 96; }
peak_memory_goal_any
printf "load (one-minute average) at the rows' start: %s\n" "$(printf '%s\n' "${loads[@]}" |
  sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo " to " hi }')"
