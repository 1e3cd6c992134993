#!/usr/bin/env bash
# Split and merge speed of zolt side by side with the system's tools (split,
# cat, cp), on each file system given, with the axes users meet: large files,
# 251 parts, a folder beside 0, 2 000 and 10 000 other files, the base typed in
# another case than the files', a merge that replaces a file (and so flushes
# it) against one that writes a new name, a cold cache, and 251 small parts
# (16 000 bytes) beside 0, 10 000, 50 000 and 100 000 other files, where the
# folder's own read (`ls -f`) is the floor.
#
# Usage: bench/run.sh [path/to/zolt]
#   QUICK=1          a short run: 3 rounds and a 256 MiB source
#   ROUNDS=5         rounds; each runs every command of a row once, in alternating order
#   SIZE_MIB=1024    size of the large source (SIZE_MIB=2048 for the 2 GB figures)
#   PLACES="/dev/shm $TMPDIR"   folders to measure in (tmpfs and a disk file system)
#   TOUCH_MIB        memory touched before each warm run to steady the timings
#                    (default: a little more than the row's run writes)
#   SMALL_ONLY=1     only the rows of 251 small parts beside other files
#   LARGE_ONLY=1     only the rows of the large source's split
#
# Every row pairs the commands round by round: a ratio is zolt's time over the
# other command's in the same round, given as the median and the range over
# the rounds. Each command runs in a folder of its own (the same other files,
# the same source through a hard link), so that one's files never slow the
# other's look-ups or deletes. The "vs empty" column pairs zolt beside other
# files with zolt doing the same in an empty folder. Cold rows empty the page
# cache (sync, then drop_caches) before each run, as root only; otherwise
# they are skipped with a message. zolt runs from the command line with
# standard input at its end. The goal table at the end sums up the rows.
set -euo pipefail

# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

bench_setup "$@"
touch_mib=${TOUCH_MIB:-}
small_only=${SMALL_ONLY:-0}
large_only=${LARGE_ONLY:-0}
small_mib=10
disk_size=1440000
disk_parts=251
others_list="0 2000 10000"
small_size=16000
crowd_list="0 10000 50000 100000"

# row KEY LABEL TEMP ZDIR ZPREP ZCMD ODIR OPREP OCMD [EDIR]: runs zolt (Z) and
# the other command (O) for the rounds, alternating their order, and with
# EDIR zolt again in that (empty) folder; prints the row and records it.
row() {
  local key=$1 label=$2 temp=$3 zdir=$4 zprep=$5 zcmd=$6 odir=$7 oprep=$8 ocmd=$9 edir=${10:-}
  local lz lo le
  lz=$(mktemp)
  lo=$(mktemp)
  le=$(mktemp)
  paired_rounds "$temp" "$lz" "$zdir" "$zprep" "$zcmd" "$lo" "$odir" "$oprep" "$ocmd" \
    ${edir:+"$le" "$edir"}
  local s e="" rss
  s=$(stats "$lz" "$lo")
  [[ -z $edir ]] || e=$(stats "$lz" "$le")
  rm -f "$lz" "$lo" "$le"
  read -r tz to ratio lo_r hi_r rss <<<"$s"
  ((rss > peak_rss)) && peak_rss=$rss
  local empty_text="" er="" elo="" ehi=""
  if [[ -n $e ]]; then
    read -r _ _ er elo ehi _ <<<"$e"
    empty_text=$(printf "%5.2f [%4.2f-%4.2f]" "$er" "$elo" "$ehi")
  fi
  printf "%-44s %8.3f %8.3f %5.2f [%4.2f-%4.2f] %18s %6.1f\n" \
    "$label" "$tz" "$to" "$ratio" "$lo_r" "$hi_r" "$empty_text" "$(echo "$rss / 1024" | bc -l)"
  echo "$place_kind $key $ratio $lo_r $hi_r ${er:--} ${elo:--} ${ehi:--} $rss $tz" >>"$results"
}

# excess_row KEY LABEL ZDIR ZPREP ZCMD EDIR: zolt in ZDIR (beside other
# files), zolt in the empty EDIR and `ls -f` of ZDIR, round by round in
# alternating order. The ratio is what the other files cost zolt over what
# reading their folder costs: (zolt beside them - zolt in EDIR) / ls -f; "vs
# empty" is zolt beside them over zolt in EDIR. Both peaks are shown.
excess_row() {
  local key=$1 label=$2 zdir=$3 zprep=$4 zcmd=$5 edir=$6
  local lz le ll r
  lz=$(mktemp)
  le=$(mktemp)
  ll=$(mktemp)
  for ((r = 0; r < rounds; r++)); do
    if ((r % 2 == 0)); then
      run_in "$lz" "$zdir" "$zprep" "$zcmd" warm
      run_in "$ll" "$zdir" true "ls -f" warm
    else
      run_in "$ll" "$zdir" true "ls -f" warm
      run_in "$lz" "$zdir" "$zprep" "$zcmd" warm
    fi
    run_in "$le" "$edir" "$zprep" "$zcmd" warm
  done
  local s e rss ls_rss
  s=$(paste -d ' ' "$lz" "$le" "$ll" | awk "$awk_median"'
    { z[NR] = $1; r[NR] = ($1 - $3) / $5; if ($2 > m) m = $2; if ($6 > lm) lm = $6 }
    END {
      mz = median(z, NR); mr = median(r, NR)
      printf "%.6f %.4f %.4f %.4f %d %d\n", mz / 1e6, mr, lo, hi, m, lm
    }')
  e=$(stats "$lz" "$le")
  read -r tz ratio lo_r hi_r rss ls_rss <<<"$s"
  local tl
  tl=$(awk '{ print $1 }' "$ll" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] / 1e6 : (v[NR / 2] + v[NR / 2 + 1]) / 2e6 }')
  rm -f "$lz" "$le" "$ll"
  ((rss > peak_rss)) && peak_rss=$rss
  local er elo ehi
  read -r _ _ er elo ehi _ <<<"$e"
  printf "%-44s %8.3f %8.3f %5.2f [%4.2f-%4.2f] %5.2f [%4.2f-%4.2f] %6.1f (ls -f %.1f)\n" \
    "$label" "$tz" "$tl" "$ratio" "$lo_r" "$hi_r" "$er" "$elo" "$ehi" \
    "$(echo "$rss / 1024" | bc -l)" "$(echo "$ls_rss / 1024" | bc -l)"
  echo "$place_kind $key $ratio $lo_r $hi_r $er $elo $ehi $rss $tz" >>"$results"
}

# small_parts_rows: 251 parts of 16 000 bytes split and merged in an empty
# folder and beside other files, against split and cat, and against the
# folder's own read.
small_parts_rows() {
  local n who
  head -c "$((disk_parts * small_size))" src/DISK.BIN >src/SMALLP.BIN
  for n in $crowd_list; do
    for who in zolt other; do
      mkdir "small-$who-$n"
      (cd "small-$who-$n" && others "$n" && ln ../src/SMALLP.BIN SMALLP.BIN)
    done
  done
  local parts='[Ss][Mm][Aa][Ll][Ll][Pp].[0-9][0-9][0-9] [Ss][Mm][Aa][Ll][Ll][Pp].[Cc][Ff][Gg]'
  local split_z="$zolt /s SMALLP.BIN $small_size"
  local split_o="split -b $small_size -d -a 3 SMALLP.BIN SMALLP."
  row_touch_mib=$((disk_parts * small_size / 1048576 + 64))
  for n in $crowd_list; do
    row "small_split_$n" "split $disk_parts x $small_size beside $n vs split" warm \
      "small-zolt-$n" "rm -f $parts" "$split_z" \
      "small-other-$n" "rm -f $parts" "$split_o" \
      "$([[ $n == 0 ]] || echo small-zolt-0)"
    [[ $n == 0 ]] || excess_row "small_split_ls_$n" "  split beside $n: extra vs ls -f" \
      "small-zolt-$n" "rm -f $parts" "$split_z" small-zolt-0
  done
  for n in $crowd_list; do
    for who in zolt other; do
      (cd "small-$who-$n" && rm -f $parts && $split_z </dev/null >/dev/null)
    done
  done
  for n in $crowd_list; do
    row "small_merge_$n" "merge $disk_parts x $small_size beside $n vs cat" warm \
      "small-zolt-$n" "rm -f SMALLP.BIN" "$zolt /m SMALLP" \
      "small-other-$n" "rm -f OUT" "cat SMALLP.[0-9][0-9][0-9] > OUT" \
      "$([[ $n == 0 ]] || echo small-zolt-0)"
    [[ $n == 0 ]] || excess_row "small_merge_ls_$n" "  merge beside $n: extra vs ls -f" \
      "small-zolt-$n" "rm -f SMALLP.BIN" "$zolt /m SMALLP" small-zolt-0
  done
  cmp -s small-zolt-100000/SMALLP.BIN src/SMALLP.BIN || { echo "merge output differs" >&2; exit 1; }
}

# others N: N empty files of unrelated names in the current folder.
others() {
  (($1 > 0)) || return 0
  seq -f "Other%05g.dat" 1 "$1" | xargs touch
}

parts_any_case='[Dd][Ii][Ss][Kk].[0-9][0-9][0-9] [Dd][Ii][Ss][Kk].[Cc][Ff][Gg]'
big_parts='BIG.[0-9][0-9][0-9] BIG.cfg BIG.sum'

table_head() {
  printf "%-44s %8s %8s %17s %18s %6s\n" case "zolt s" "other s" "ratio [range]" \
    "vs empty [range]" "MiB"
}

bench_place() {
  local place=$1 n
  enter_work "$place" bench
  mkdir src
  if [[ $small_only == 1 ]]; then
    head -c "$((disk_parts * small_size))" /dev/urandom >src/DISK.BIN
    echo "== $place ($place_kind): 251 small parts, $rounds rounds"
    table_head
    small_parts_rows
    leave_work
    return
  fi
  head -c "$((size_mib * 1024 * 1024))" /dev/urandom >src/BIG.BIN
  head -c "$((disk_parts * disk_size))" /dev/urandom >src/DISK.BIN
  head -c "$((small_mib * 1024 * 1024))" src/BIG.BIN >src/SMALL.BIN
  for n in $others_list; do
    for who in zolt other; do
      mkdir "$who-$n"
      (cd "$who-$n" && others "$n" && ln ../src/DISK.BIN DISK.BIN)
    done
  done
  printf x >src/TINY.BIN
  for f in BIG.BIN SMALL.BIN TINY.BIN; do ln src/$f zolt-0/$f; ln src/$f other-0/$f; done
  mkdir cp-0 && ln src/BIG.BIN cp-0/BIG.BIN
  echo "== $place ($place_kind): ${size_mib} MiB source, $rounds rounds"
  table_head

  row_touch_mib=$((size_mib + 64))
  row split_big "split ${size_mib} MiB in 100 MB parts vs split" warm \
    zolt-0 "rm -f $big_parts" "$zolt /s BIG.BIN $big_part" \
    other-0 "rm -f BIG.[0-9][0-9][0-9]" "split -b $big_part -d -a 3 BIG.BIN BIG."
  row split_nosums "split ${size_mib} MiB, --no-sums, vs split" warm \
    zolt-0 "rm -f $big_parts" "$zolt /s BIG.BIN $big_part --no-sums" \
    other-0 "rm -f BIG.[0-9][0-9][0-9]" "split -b $big_part -d -a 3 BIG.BIN BIG."
  row split_w1 "split ${size_mib} MiB, 1 worker, sums, vs split" warm \
    zolt-0 "rm -f $big_parts" "env ZOLT_SPLIT_WORKERS=1 $zolt /s BIG.BIN $big_part" \
    other-0 "rm -f BIG.[0-9][0-9][0-9]" "split -b $big_part -d -a 3 BIG.BIN BIG."
  row split_w8 "split ${size_mib} MiB, 8 workers forced, vs split" warm \
    zolt-0 "rm -f $big_parts" "env ZOLT_SPLIT_WORKERS=8 $zolt /s BIG.BIN $big_part" \
    other-0 "rm -f BIG.[0-9][0-9][0-9]" "split -b $big_part -d -a 3 BIG.BIN BIG."
  row split_cp "split ${size_mib} MiB in 100 MB parts vs cp" warm \
    zolt-0 "rm -f $big_parts" "$zolt /s BIG.BIN $big_part" \
    cp-0 "rm -f COPY" "cp BIG.BIN COPY"
  if [[ $large_only == 1 ]]; then
    leave_work
    return
  fi
  row split_tiny "split 1 byte (the fixed cost) vs split" warm \
    zolt-0 "rm -f TINY.[0-9][0-9][0-9] TINY.cfg" "$zolt /s TINY.BIN $big_part" \
    other-0 "rm -f TINY.[0-9][0-9][0-9]" "split -b $big_part -d -a 3 TINY.BIN TINY."
  row split_small "split ${small_mib} MiB in 100 MB parts vs split" warm \
    zolt-0 "rm -f SMALL.[0-9][0-9][0-9] SMALL.cfg" "$zolt /s SMALL.BIN $big_part" \
    other-0 "rm -f BIG.[0-9][0-9][0-9] SMALL.[0-9][0-9][0-9]" \
    "split -b $big_part -d -a 3 SMALL.BIN SMALL."
  row_touch_mib=$((disk_parts * disk_size / 1048576 + 64))
  for n in $others_list; do
    row "split_parts_$n" "split $disk_parts parts beside $n files vs split" warm \
      "zolt-$n" "rm -f $parts_any_case" "$zolt /s DISK.BIN $disk_size" \
      "other-$n" "rm -f $parts_any_case" "split -b $disk_size -d -a 3 DISK.BIN DISK." \
      "$([[ $n == 0 ]] || echo zolt-0)"
  done
  row split_case "split ${disk_parts} parts as disk.bin beside 10000" warm \
    zolt-10000 "rm -f $parts_any_case" "$zolt /s disk.bin $disk_size" \
    other-10000 "rm -f $parts_any_case" "split -b $disk_size -d -a 3 DISK.BIN disk." zolt-0

  # The parts to merge, made once in each folder; the merge's output replaces
  # the source's link, never the source.
  for n in $others_list; do
    for who in zolt other; do
      (cd "$who-$n" && rm -f $parts_any_case && "$zolt" /s DISK.BIN $disk_size </dev/null >/dev/null)
    done
  done
  (cd zolt-0 && rm -f $big_parts && "$zolt" /s BIG.BIN $big_part </dev/null >/dev/null)
  cp zolt-0/BIG.[0-9][0-9][0-9] other-0/
  row_touch_mib=$((size_mib + 64))
  row merge_big "merge ${size_mib} MiB from 100 MB parts vs cat" warm \
    zolt-0 "rm -f BIG.BIN" "$zolt /m BIG" \
    other-0 "rm -f OUT" "cat BIG.[0-9][0-9][0-9] > OUT"
  # The flush before a replace: a new name is written as cat writes it; a
  # file replaced is flushed (the join, then the folder), as sync does.
  row merge_new "merge ${size_mib} MiB to a new name vs cat > OUT" warm \
    zolt-0 "rm -f BIG.BIN" "$zolt /m BIG" \
    other-0 "rm -f OUT" "cat BIG.[0-9][0-9][0-9] > OUT"
  row merge_replace "merge ${size_mib} MiB replacing vs cat && sync" warm \
    zolt-0 "[[ -e BIG.BIN ]]" "$zolt /m BIG" \
    other-0 "[[ -e OUT ]]" "sh -c 'cat BIG.[0-9][0-9][0-9] > OUT && sync OUT'"
  row_touch_mib=$((disk_parts * disk_size / 1048576 + 64))
  for n in $others_list; do
    row "merge_parts_$n" "merge $disk_parts parts beside $n files vs cat" warm \
      "zolt-$n" "rm -f DISK.BIN" "$zolt /m DISK" \
      "other-$n" "rm -f OUT" "cat DISK.[0-9][0-9][0-9] > OUT" \
      "$([[ $n == 0 ]] || echo zolt-0)"
  done
  row merge_case "merge ${disk_parts} parts as /m disk beside 10000" warm \
    zolt-10000 "rm -f DISK.BIN" "$zolt /m disk" \
    other-10000 "rm -f OUT" "cat DISK.[0-9][0-9][0-9] > OUT" zolt-0
  cmp -s zolt-0/BIG.BIN src/BIG.BIN || { echo "merge output differs from the source" >&2; exit 1; }
  cmp -s zolt-10000/DISK.BIN src/DISK.BIN || { echo "merge output differs" >&2; exit 1; }
  small_parts_rows

  if cold_measurable; then
    row merge_cold "merge ${disk_parts} parts, cold cache vs cat" cold \
      zolt-0 "rm -f DISK.BIN" "$zolt /m DISK" \
      other-0 "rm -f OUT" "cat DISK.[0-9][0-9][0-9] > OUT"
    (cd zolt-0 && rm -f DISK.BIN && ln ../src/DISK.BIN DISK.BIN)
    row split_cold "split ${disk_parts} parts, cold cache vs split" cold \
      zolt-0 "rm -f $parts_any_case" "$zolt /s DISK.BIN $disk_size" \
      other-0 "rm -f $parts_any_case" "split -b $disk_size -d -a 3 DISK.BIN DISK."
  fi
  leave_work
}

# The results' columns: 3 ratio, 4-5 range, 6 vs empty, 7-8 its range, 9 rss,
# 10 zolt seconds.

goal_table() {
  goals_head
  local kind
  for kind in $(result_kinds); do
    goal "split 251 parts beside 10 000 vs empty folder" "$kind" split_parts_10000 6 1.1
    goal "split 251 parts beside 10 000 vs split" "$kind" split_parts_10000 3 1.1
    goal "split typed disk.bin beside 10 000 vs empty" "$kind" split_case 6 1.1
    goal "split typed disk.bin beside 10 000 vs split" "$kind" split_case 3 1.1
    goal "merge 251 parts beside 10 000 vs empty folder" "$kind" merge_parts_10000 6 1.1
    goal "merge 251 parts beside 10 000 vs cat" "$kind" merge_parts_10000 3 1.1
    goal "merge /m disk beside 10 000 vs empty" "$kind" merge_case 6 1.1
    goal "merge /m disk beside 10 000 vs cat" "$kind" merge_case 3 1.1
    if [[ $kind == tmpfs ]]; then
      goal "split large, sums, workers chosen, vs split" "$kind" split_big 3 0.40
      goal "split large, --no-sums, vs split" "$kind" split_nosums 3 0.25
      goal "split large vs cp" "$kind" split_cp 3 1.15
    else
      goal "split large, sums, workers chosen, vs split" "$kind" split_big 3 0.35
      goal "split large, sums, 8 workers forced, vs split" "$kind" split_w8 3 0.35
      goal "split large vs cp (no goal; the floor)" "$kind" split_cp 3 9
    fi
    goal "split large, 1 worker, sums, vs split" "$kind" split_w1 3 2.3
    hash_floor_line "$kind" "$(field "$kind" split_w8 10)" "$((size_mib * 1048576))" \
      "$big_part" 8 "$hash_speed"
    goal "merge large vs cat" "$kind" merge_big 3 1.0
    goal "merge 251 parts vs cat" "$kind" merge_parts_0 3 1.0
    goal "split 251 small parts, empty folder, vs split" "$kind" small_split_0 3 1.1
    goal "merge 251 small parts, empty folder, vs cat" "$kind" small_merge_0 3 1.1
    goal "split 251 small beside 100 000, extra vs ls -f" "$kind" small_split_ls_100000 3 1.5
    goal "merge 251 small beside 100 000, extra vs ls -f" "$kind" small_merge_ls_100000 3 1.5
    local key rss
    for key in small_split_100000 small_merge_100000; do
      rss=$(field "$kind" "$key" 9)
      [[ -z $rss ]] || memory_goal "peak memory, $key" "$kind" "$rss" 8
    done
    local small big tiny
    small=$(field "$kind" split_small 10)
    big=$(field "$kind" split_big 10)
    tiny=$(field "$kind" split_tiny 10)
    [[ -n $small && -n $big && -n $tiny ]] || continue
    awk -v s="$small" -v b="$big" -v t="$tiny" -v sm="$small_mib" -v bm="$size_mib" -v k="$kind" '
    BEGIN {
      s -= t; b -= t
      r = (s / sm) / (b / bm)
      printf "%-52s %-6s %5.2f (%.2f vs %.2f ms/MiB)     <= 1.2   %s\n",
        "split net time per byte, " sm " MiB over " bm " MiB", k, r, 1000 * s / sm, 1000 * b / bm,
        (r <= 1.2) ? "met" : "MISSED" }'
  done
  peak_memory_goal
}

hash_speed=$(hash_mb_per_s)

for place in $places; do bench_place "$place"; done
goal_table
