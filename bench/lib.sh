# shellcheck shell=bash
# What the benchmarks under bench/ share: reading their common settings, the
# folder each place is measured in, one timed run of a command in its own
# folder, the rounds of a row paired in alternating order, the paired ratios'
# median and range, a row of zolt against another command, and the goal
# table's lines. Sourced, not run.
#
# bench_setup sets zolt, rounds, size_mib, places, big_part, results (the file
# the rows are recorded in, removed on exit) and peak_rss (zolt's largest
# resident memory over the rows, KiB). The sourcing script sets
# row_touch_mib before each row (memory touched before a warm run, a little
# more than the row's runs write); touch_mib (optional: a fixed amount
# instead); sync_before_warm=1 to write out the dirty pages before each warm
# run.

drop_caches=/proc/sys/vm/drop_caches

can_drop_caches() { [[ $(id -u) == 0 && -w $drop_caches ]]; }

# bench_setup [ZOLT]: the settings every benchmark reads (the binary as the
# first argument or ZOLT, then QUICK, ROUNDS, SIZE_MIB and PLACES), checked;
# the results file, and the folder being measured in, removed on exit.
bench_setup() {
  zolt=$(realpath "${1:-${ZOLT:-build/zolt}}")
  local quick=${QUICK:-0}
  rounds=${ROUNDS:-$([[ $quick == 1 ]] && echo 3 || echo 5)}
  size_mib=${SIZE_MIB:-$([[ $quick == 1 ]] && echo 256 || echo 1024)}
  places=${PLACES:-"/dev/shm ${TMPDIR:-/tmp}"}
  big_part=100000000
  row_touch_mib=0
  [[ -x $zolt ]] || { echo "zolt binary not found: $zolt (give its path)" >&2; exit 1; }
  [[ -x /usr/bin/time ]] || { echo "GNU time (/usr/bin/time) is needed for peak memory" >&2; exit 1; }
  results=$(mktemp)
  peak_rss=0
  current_work=
  trap '[[ -n $current_work ]] && rm -rf "$current_work"; rm -f "$results"' EXIT
}

# enter_work PLACE NAME: a new folder under PLACE to measure in, made the
# current one (current_work); place_kind is PLACE's file system type.
enter_work() {
  place_kind=$(df --output=fstype "$1" | tail -n 1)
  current_work=$(mktemp -d "$1/zolt-$2.XXXXXX")
  cd "$current_work"
}

# leave_work: the folder of enter_work removed.
leave_work() {
  cd /
  rm -rf "$current_work"
  current_work=
}

# cold_measurable: whether cold-cache rows can be measured in the current
# place; when not, says why.
cold_measurable() {
  if [[ $place_kind == tmpfs ]]; then
    echo "(cold cache: not measured on tmpfs, whose files live in memory)"
    return 1
  fi
  can_drop_caches || { echo "(cold cache: skipped, emptying the page cache needs root)"; return 1; }
}

# Before a warm run: memory freed by the last run goes back to the host, and
# the next run would pay page faults for it; touching a buffer as large as
# what the run writes first makes the runs comparable (and, with
# sync_before_warm, no run is held back by the last one's writeback). Before
# a cold run: nothing of the files cached.
settle() {
  if [[ $1 == cold ]]; then
    sync
    echo 3 >"$drop_caches"
  else
    [[ ${sync_before_warm:-0} != 1 ]] || sync
    dd if=/dev/zero of=/dev/null bs="${touch_mib:-$row_touch_mib}M" count=1 status=none
  fi
}

# timed LOG CMD: runs CMD (a shell command) in the current folder and appends
# "microseconds max_rss_kib" to LOG. Stops the benchmark when CMD fails.
timed() {
  local log=$1 cmd=$2 rss_file start end
  rss_file=$(mktemp)
  start=$(date +%s%N)
  if ! /usr/bin/time -f '%M' -o "$rss_file" bash -c "exec $cmd" </dev/null >/dev/null 2>&1; then
    echo "command failed: $cmd (in $PWD)" >&2
    rm -f "$rss_file"
    exit 1
  fi
  end=$(date +%s%N)
  echo "$(((end - start) / 1000)) $(tail -n 1 "$rss_file")" >>"$log"
  rm -f "$rss_file"
}

# run_in LOG FOLDER PREP CMD TEMPERATURE: one timed run of CMD in FOLDER after PREP.
run_in() {
  (cd "$2" && eval "$3" && settle "$5" && timed "$1" "$4")
}

# paired_rounds TEMP LOG_A DIR_A PREP_A CMD_A LOG_B DIR_B PREP_B CMD_B [LOG_C DIR_C]:
# the rounds of a row, A and B one run each a round, their order alternating;
# with LOG_C, A's command once more each round, in DIR_C.
paired_rounds() {
  local temp=$1 la=$2 da=$3 pa=$4 ca=$5 lb=$6 db=$7 pb=$8 cb=$9 lc=${10:-} dc=${11:-} r
  for ((r = 0; r < rounds; r++)); do
    if ((r % 2 == 0)); then
      run_in "$la" "$da" "$pa" "$ca" "$temp"
      run_in "$lb" "$db" "$pb" "$cb" "$temp"
    else
      run_in "$lb" "$db" "$pb" "$cb" "$temp"
      run_in "$la" "$da" "$pa" "$ca" "$temp"
    fi
    [[ -z $lc ]] || run_in "$lc" "$dc" "$pa" "$ca" "$temp"
  done
}

# The awk function that takes the median of v[1..n] and leaves its range in
# lo and hi.
awk_median='
    function median(v, n,   i, j, t, s) {
      for (i = 1; i <= n; i++) s[i] = v[i]
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (s[j] < s[i]) { t = s[i]; s[i] = s[j]; s[j] = t }
      lo = s[1]; hi = s[n]
      return (n % 2) ? s[(n + 1) / 2] : (s[n / 2] + s[n / 2 + 1]) / 2
    }'

# stats LOG_A LOG_B: "median_a median_b ratio_median ratio_min ratio_max
# max_rss_a diff_median diff_min diff_max", the ratios and the differences
# (a - b, ms) taken round by round (line by line).
stats() {
  paste -d ' ' "$1" "$2" | awk "$awk_median"'
    { a[NR] = $1; b[NR] = $3; r[NR] = $1 / $3; d[NR] = ($1 - $3) / 1000; if ($2 > m) m = $2 }
    END {
      ma = median(a, NR); mb = median(b, NR)
      md = median(d, NR); dlo = lo; dhi = hi
      mr = median(r, NR)
      printf "%.6f %.6f %.4f %.4f %.4f %d %.3f %.3f %.3f\n", ma / 1e6, mb / 1e6, mr, lo, hi, m,
        md, dlo, dhi
    }'
}

label_width=52

# paired_table_head: the head of the table paired_row prints.
paired_table_head() {
  printf "%-${label_width}s %8s %8s %17s %6s\n" case "zolt s" "other s" "ratio [range]" "MiB"
}

# paired_row KEY LABEL TEMP ZDIR ZPREP ZCMD ODIR OPREP OCMD: zolt (Z) against
# the other command (O), their order alternating from round to round; prints
# the row and records "place_kind key ratio lo hi rss zolt_seconds
# other_seconds diff_ms diff_lo diff_hi" (the differences zolt - other).
paired_row() {
  local key=$1 label=$2 temp=$3 zdir=$4 zprep=$5 zcmd=$6 odir=$7 oprep=$8 ocmd=$9
  local lz lo tz to ratio lo_r hi_r rss dm dlo dhi
  lz=$(mktemp)
  lo=$(mktemp)
  paired_rounds "$temp" "$lz" "$zdir" "$zprep" "$zcmd" "$lo" "$odir" "$oprep" "$ocmd"
  read -r tz to ratio lo_r hi_r rss dm dlo dhi <<<"$(stats "$lz" "$lo")"
  rm -f "$lz" "$lo"
  ((rss > peak_rss)) && peak_rss=$rss
  printf "%-${label_width}s %8.3f %8.3f %5.2f [%4.2f-%4.2f] %6.1f\n" \
    "$label" "$tz" "$to" "$ratio" "$lo_r" "$hi_r" "$(echo "$rss / 1024" | bc -l)"
  echo "$place_kind $key $ratio $lo_r $hi_r $rss $tz $to $dm $dlo $dhi" >>"$results"
}

# field KIND KEY COLUMN: a figure recorded in the results.
field() { awk -v k="$1" -v key="$2" -v c="$3" '$1 == k && $2 == key { print $c }' "$results"; }

# goal TEXT KIND KEY COLUMN LIMIT: one line of the goal table, from the figure
# recorded in COLUMN (a ratio) and the two after it (its range).
goal() {
  local text=$1 kind=$2 key=$3 col=$4 limit=$5 v lo hi verdict
  v=$(field "$kind" "$key" "$col")
  [[ -n $v && $v != - ]] || return 0
  lo=$(field "$kind" "$key" $((col + 1)))
  hi=$(field "$kind" "$key" $((col + 2)))
  verdict=$(awk -v v="$v" -v l="$limit" 'BEGIN { print (v <= l) ? "met" : "MISSED" }')
  printf "%-52s %-6s %5.2f [%4.2f-%4.2f]  <= %-5s %s\n" "$text" "$kind" "$v" "$lo" "$hi" "$limit" \
    "$verdict"
}

# result_kinds: the file system types the results were recorded on.
result_kinds() { awk '{ print $1 }' "$results" | sort -u; }

# goals_head: the head of the goal table.
goals_head() { echo "== goals (median of paired ratios [range])"; }

# memory_goal TEXT KIND RSS_KIB LIMIT_MIB: one line of the goal table on a
# peak memory, met below LIMIT_MIB.
memory_goal() {
  awk -v t="$1" -v k="$2" -v m="$3" -v l="$4" 'BEGIN {
    printf "%-52s %-6s %5.1f MiB                   < %-5s %s\n", t, k, m / 1024, l,
      (m < l * 1024) ? "met" : "MISSED" }'
}

# peak_memory_goal: the goal table's line on zolt's peak memory over every row.
peak_memory_goal() { memory_goal "zolt peak memory, every row" all "$peak_rss" 16; }

# hash_mb_per_s: SHA-256 on one core, MB/s, as libcrypto gives it over 1 MiB
# blocks (the split's block), from `openssl speed`; empty when not measured.
hash_mb_per_s() {
  command -v openssl >/dev/null || return 0
  openssl speed -evp sha256 -bytes 1048576 -seconds 2 2>/dev/null |
    awk '/^sha256/ { v = $NF; sub(/k$/, "", v); printf "%.0f\n", v * 1000 / 1e6 }'
}

# hash_floor_line KIND SECONDS SIZE_BYTES PART_BYTES WORKERS MBPS: the split's
# floor with sums, the busiest worker's bytes over the hash's speed on one
# core, and how close SECONDS (the split's median) came to it.
hash_floor_line() {
  local kind=$1 t=$2 size=$3 part=$4 workers=$5 mbps=$6
  [[ -n $t && -n $mbps ]] || return 0
  awk -v k="$kind" -v t="$t" -v s="$size" -v p="$part" -v w="$workers" -v h="$mbps" 'BEGIN {
    parts = int((s + p - 1) / p); if (w > parts) w = parts
    busiest = int((parts + w - 1) / w) * p; if (busiest > s) busiest = s
    floor = busiest / (h * 1e6)
    printf "%-52s %-6s %5.3f s (%d MB on the busiest of %d workers at %d MB/s); split %.3f s = %.2fx it\n",
      "floor of the split with sums", k, floor, busiest / 1e6, w, h, t, t / floor }'
}
