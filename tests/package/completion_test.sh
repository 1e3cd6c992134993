#!/usr/bin/env bash
# completion_test.sh BUILD_DIR WORK_DIR ZOLT: installs BUILD_DIR under a fresh
# prefix in WORK_DIR and completes zolt command lines there as bash does: the
# completion file lands where bash-completion's loader finds it (the loader
# itself loads it), and each line of the table completes to its words; the
# long options offered are those `ZOLT --help` names.
set -euo pipefail
export LC_ALL=C
build=$1
work=$2
zolt=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
relative=share/bash-completion/completions/zolt
[[ -f $prefix/$relative ]] || fail "the install puts no $relative"

# bash-completion's own folder, relative to its prefix, is where the file went.
loader=/usr/share/bash-completion/bash_completion
[[ -f $loader ]] || fail "bash-completion is not installed (make deps installs it)"
folder=$(pkg-config --variable=completionsdir bash-completion)
[[ $folder == /usr/$(dirname "$relative") ]] ||
  fail "bash-completion looks in $folder, the install writes $relative"

# The loader, pointed at the prefix, finds and loads the file on first use.
set +eu
# shellcheck source=/dev/null
source "$loader"
set -eu
XDG_DATA_DIRS=$prefix/share BASH_COMPLETION_USER_DIR=$work/none _completion_loader zolt || true
[[ $(complete -p zolt 2>/dev/null) == "complete -F _zolt zolt" ]] ||
  fail "bash-completion did not load the completion: '$(complete -p zolt 2>&1)'"

# A folder with three sets (their control files in three cases), a folder
# named as a control file, a set in a subfolder and other files.
here=$work/folder
mkdir -p "$here/SUB.cfg" "$here/sub"
touch "$here/BIG.cfg" "$here/BIG.000" "$here/my.CFG" "$here/Two.Cfg" "$here/notes.txt" \
      "$here/sub/PART.cfg"
cd "$here"

# completed WORDS...: the words bash offers for the command line WORDS (the
# last one being completed), sorted, on one line.
completed() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _zolt zolt "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' ' -
}

switches='--check --help --name= --no-sums --output= --recovery= --repair --replace --version /? /m /nocfg /s'
cases=(
  "zolt /m |BIG Two my"
  "zolt /m B|BIG"
  "zolt --check |BIG Two my"
  "zolt --repair m|my"
  "zolt /m sub/|sub/PART"
  "zolt /m nothing|"
  "zolt /s |BIG.000 BIG.cfg SUB.cfg Two.Cfg my.CFG notes.txt sub"
  "zolt /s n|notes.txt"
  "zolt /s BIG.000 |disk"
  "zolt |$switches"
  "zolt --re|--recovery= --repair --replace"
  "zolt --o|--output="
  "zolt /m BIG --output |BIG.000 BIG.cfg SUB.cfg Two.Cfg my.CFG notes.txt sub"
  "zolt /|/? /m /nocfg /s"
  "zolt /s F 10 --n|--name= --no-sums"
)
for case in "${cases[@]}"; do
  line=${case%%|*}
  want=${case#*|}
  read -r -a words <<<"$line"
  [[ $line == *" " ]] && words+=("")
  got=$(completed "${words[@]}")
  [[ $got == "$want" ]] || fail "'$line' completes to '$got', not '$want'"
  echo "ok: '$line' -> '$got'"
done

# The long options offered are those the program's --help names.
offered=$(tr ' ' '\n' <<<"$switches" | grep -- '^--' | sed 's/=$//' | sort -u | paste -sd ' ' -)
named=$("$zolt" --help | grep -o -- '--[a-z][a-z-]*' | sort -u | paste -sd ' ' -)
[[ $offered == "$named" ]] || fail "completion offers '$offered', --help names '$named'"
for switch in $("$zolt" --help | tr -s ' []|:,' '\n' | grep -xE '/[a-z?]+' | sort -u); do
  [[ " $switches " == *" $switch "* ]] || fail "--help names $switch, the completion does not offer it"
done
echo "ok: the options offered are those --help names ($named)"
rm -rf "$work"
