#!/usr/bin/env bash
# Instruction counts of the rename flows, which stay put on a noisy machine:
#
#   bash bench/callgrind.sh [names (default 4000)] [flow ...]
#   PER_RULE=1 bash bench/callgrind.sh ...   also a table rule by rule
#
# Runs bench_rename --callgrind=FLOW under valgrind's callgrind with
# collection switched on only around the rename loop (after a warm-up of
# 200 names, so the cached flow is measured with its rules compiled), and
# prints instructions per name-rule for each flow and the ratios the goals
# name. Per flow, <build>/perf/callgrind.FLOW.out is the raw profile and
# callgrind.FLOW.txt its annotated summary (functions by own instructions,
# and by inclusive instructions). The build is as in run.sh ($BUILD_DIR or
# the `bench` preset).
set -euo pipefail
cd "$(dirname "$0")/.."

names="${1:-4000}"
shift || true
flows=("$@")
[ ${#flows[@]} -eq 0 ] && flows=(ours-fresh ours-cached pcre2-per-application pcre2-once pcre2-jit-once floor)

. bench/build-env.sh
cmake --build "$build" -j "$(nproc)" --target bench_rename >/dev/null
out="$build/perf"
mkdir -p "$out"

declare -A per
printf '%-26s %16s %14s\n' flow instructions per-name-rule
for flow in "${flows[@]}"; do
  file="$out/callgrind.$flow.out"
  log=$(valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$file" \
          "$build/bench/bench_rename" --callgrind="$flow" --callgrind-names="$names" 2>/dev/null)
  count=$(sed -n 's/.*= \([0-9]*\) name-rules$/\1/p' <<<"$log")
  total=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p; s/^summary: *\([0-9]*\).*/\1/p' "$file" | head -1)
  { callgrind_annotate "$file" 2>/dev/null | sed -n '1,45p'
    echo; echo "inclusive:"; callgrind_annotate --inclusive=yes "$file" 2>/dev/null | sed -n '20,60p'
  } > "$out/callgrind.$flow.txt"
  per[$flow]=$(awk -v t="$total" -v c="$count" 'BEGIN { printf "%.0f", t / c }')
  printf '%-26s %16s %14s\n' "$flow" "$total" "${per[$flow]}"
done

if [ -n "${PER_RULE:-}" ]; then
  # Each rule alone on the same names (the names as they are, not as the
  # rules before it left them), all runs side by side.
  mapfile -t labels < <(grep -v '^#' bench/corpus/rules.txt | grep -v '^$' | cut -f1)
  for flow in "${flows[@]}"; do
    for label in "${labels[@]}"; do
      echo "$flow $label"
    done
  done | OUT="$out" BIN="$build/bench/bench_rename" NAMES="$names" xargs -P "$(nproc)" -n 2 sh -c \
      'valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$OUT/rule.$0.$1.out" \
         "$BIN" --callgrind="$0" --callgrind-names="$NAMES" --callgrind-rule="$1" >/dev/null 2>&1' || true
  echo
  printf '%-22s' "per rule application"
  for label in "${labels[@]}"; do printf ' %12.12s' "$label"; done
  echo
  for flow in "${flows[@]}"; do
    printf '%-22s' "$flow"
    for label in "${labels[@]}"; do
      t=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p; s/^summary: *\([0-9]*\).*/\1/p' "$out/rule.$flow.$label.out" | head -1)
      printf ' %12s' "$(awk -v t="${t:-0}" -v n="$names" 'BEGIN { printf "%.0f", t / n }')"
    done
    echo
  done
fi

ratio() {  # ratio A B: A / B when both were measured
  if [ -n "${per[$1]:-}" ] && [ -n "${per[$2]:-}" ]; then
    awk -v a="${per[$1]}" -v b="${per[$2]}" -v l="$1 / $2" 'BEGIN { printf "%-44s %8.3f\n", l, a / b }'
  fi
  return 0
}
echo
ratio ours-fresh pcre2-per-application
ratio ours-cached pcre2-jit-once
ratio ours-cached floor
