#!/usr/bin/env bash
# Before/after check for changes of the engine's code: builds
# tools/progcheck against a base revision's engine and against the working
# tree's, runs both over the same patterns (every modifier set, programs,
# hints, start sets, matches, replacements) and diffs their digests.
#   bash scripts/program-check.sh [BASE-REV] [COUNT]   (default HEAD, 30000)
# Exits 0 when every digest agrees; else lists the first patterns that
# differ (rerun build/progcheck/progcheck-new -v N to see them in full).
set -euo pipefail
cd "$(dirname "$0")/.."
base=${1:-HEAD}
count=${2:-30000}
out=build/progcheck
mkdir -p "$out"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
git archive "$base" src | tar -x -C "$tree"

build() {  # build SRC-ROOT BINARY
  local root=$1 bin=$2
  local casemap=$root/src/platform/portable/CaseMapCp1252.cpp
  [ -f "$casemap" ] || casemap=$(find "$root/src/platform" -name 'CaseMapCp1252.cpp' | head -1)
  g++ -std=c++20 -O2 -w -I"$root/src" $(find "$root/src/regex" -maxdepth 1 -name '*.cpp' | sort) "$casemap" \
    tools/progcheck/ProgramCheck.cpp -o "$bin"
}
build "$tree" "$out/progcheck-base" &
build "$PWD" "$out/progcheck-new"
wait
"$out/progcheck-base" "$count" > "$out/base.txt" &
"$out/progcheck-new" "$count" > "$out/new.txt"
wait
if cmp -s "$out/base.txt" "$out/new.txt"; then
  echo "program check: $(wc -l < "$out/new.txt") patterns x 64 modifier sets identical to $base"
  exit 0
fi
echo "program check: differences from $base (first ones):"
diff "$out/base.txt" "$out/new.txt" | grep '^>' | head -20
exit 1
