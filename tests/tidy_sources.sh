#!/usr/bin/env bash
# tidy_sources.sh COMPILE_COMMANDS [BASE]: the sources of COMPILE_COMMANDS
# that clang-tidy reads, one absolute path a line. Without BASE, every one.
# With BASE (a branch, main for a developer's `make tidy`), those changed
# since the checkout left it (committed, staged, unstaged or untracked), and
# for each changed header the sources that include it, directly or through
# other headers. Every source again where BASE is not known here, or where
# what judges them all changed (.clang-tidy, a CMakeLists.txt).
set -euo pipefail
commands=$1
base=${2:-}
top=$(cd "$(dirname "$0")/.." && pwd)
all=$(sed -n 's/^ *"file": "\(.*\)",*$/\1/p' "$commands" | sort -u)

if [ -z "$base" ] || ! fork=$(git -C "$top" merge-base HEAD "$base" 2>/dev/null); then
  printf '%s\n' "$all"
  exit 0
fi
changed=$( { git -C "$top" diff --name-only "$fork"; \
             git -C "$top" ls-files --others --exclude-standard; } | sort -u)
if grep -qE '(^|/)(\.clang-tidy|CMakeLists\.txt)$' <<<"$changed"; then
  printf '%s\n' "$all"
  exit 0
fi

# The changed headers, then those that include one of them, until no new one.
headers=$(grep -E '\.h$' <<<"$changed" || true)
seen=$headers
while [ -n "$headers" ]; do
  next=""
  while read -r header; do
    name=$(basename "$header")
    includers=$(git -C "$top" grep -lE "#include \"([^\"]*/)?$name\"" -- '*.h' || true)
    for includer in $includers; do
      grep -qxF "$includer" <<<"$seen" || { seen+=$'\n'"$includer"; next+="$includer"$'\n'; }
    done
  done <<<"$headers"
  headers=$(sed '/^$/d' <<<"$next")
done

# The sources changed, and those that include a changed header or one that
# includes it.
wanted=$(grep -E '\.cpp$' <<<"$changed" | sed "s|^|$top/|" || true)
while read -r header; do
  [ -n "$header" ] || continue
  name=$(basename "$header")
  wanted+=$'\n'$(git -C "$top" grep -lE "#include \"([^\"]*/)?$name\"" -- '*.cpp' \
                   | sed "s|^|$top/|" || true)
done <<<"$seen"
# Only what the build compiles (a removed file, a bench program are not).
comm -12 <(printf '%s\n' "$all") <(sed '/^$/d' <<<"$wanted" | sort -u)
