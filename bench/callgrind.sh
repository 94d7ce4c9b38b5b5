#!/usr/bin/env bash
# Instruction counts of the rename flows, which stay put on a noisy machine:
#
#   bash bench/callgrind.sh [names (default 4000)] [flow ...]
#   bash bench/callgrind.sh 2000 utf8      the Utf8 mode's flows and goals
#   PER_RULE=1 bash bench/callgrind.sh ...   also a table rule by rule
#
# A flow is a name of bench/PerfFlows.cpp, on the corpus of names.txt, or
# unicode:NAME on names-unicode.txt with rules-unicode.txt. "utf8" stands for
# our fresh and cached flows in both text modes on names.txt, and ours in
# Utf8 mode beside PCRE2 with UTF and UCP on the Unicode corpus.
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
expanded=()
for flow in "${flows[@]}"; do
  if [ "$flow" = utf8 ]; then
    expanded+=(ours-fresh ours-fresh-utf8 ours-cached ours-cached-utf8
               unicode:ours-fresh-utf8 unicode:ours-cached-utf8 unicode:pcre2-utf-per-application
               unicode:pcre2-utf-jit-once unicode:floor)
  else
    expanded+=("$flow")
  fi
done
flows=("${expanded[@]}")

# corpus_of FLOW: the bench's corpus flag; name_of FLOW: the flow's own name.
corpus_of() { case "$1" in unicode:*) echo --corpus=unicode ;; *) echo --corpus=names ;; esac; }
name_of() { echo "${1#unicode:}"; }
rules_of() { case "$1" in unicode:*) echo bench/corpus/rules-unicode.txt ;; *) echo bench/corpus/rules.txt ;; esac; }

. bench/build-env.sh
cmake --build "$build" -j "$(nproc)" --target bench_rename >/dev/null
out="$build/perf"
mkdir -p "$out"

declare -A per
printf '%-36s %16s %14s\n' flow instructions per-name-rule
for flow in "${flows[@]}"; do
  file="$out/callgrind.${flow/:/.}.out"
  log=$(valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$file" \
          "$build/bench/bench_rename" "$(corpus_of "$flow")" --callgrind="$(name_of "$flow")" \
          --callgrind-names="$names" 2>/dev/null)
  count=$(sed -n 's/.*= \([0-9]*\) name-rules$/\1/p' <<<"$log")
  total=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p; s/^summary: *\([0-9]*\).*/\1/p' "$file" | head -1)
  { callgrind_annotate "$file" 2>/dev/null | sed -n '1,45p'
    echo; echo "inclusive:"; callgrind_annotate --inclusive=yes "$file" 2>/dev/null | sed -n '20,60p'
  } > "$out/callgrind.${flow/:/.}.txt"
  per[$flow]=$(awk -v t="$total" -v c="$count" 'BEGIN { printf "%.0f", t / c }')
  printf '%-36s %16s %14s\n' "$flow" "$total" "${per[$flow]}"
done

if [ -n "${PER_RULE:-}" ]; then
  # Each rule alone on the same names (the names as they are, not as the
  # rules before it left them), all runs side by side; one table per corpus.
  for corpus in names unicode; do
    group=()
    for flow in "${flows[@]}"; do
      [ "$(corpus_of "$flow")" = "--corpus=$corpus" ] && group+=("$flow")
    done
    [ ${#group[@]} -eq 0 ] && continue
    mapfile -t labels < <(grep -v '^#' "$(rules_of "${group[0]}")" | grep -v '^$' | cut -f1)
    for flow in "${group[@]}"; do
      for label in "${labels[@]}"; do
        echo "$flow $label"
      done
    done | OUT="$out" BIN="$build/bench/bench_rename" NAMES="$names" xargs -P "$(nproc)" -n 2 sh -c \
        'case "$0" in unicode:*) c=--corpus=unicode ;; *) c=--corpus=names ;; esac
         valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$OUT/rule.$(echo "$0" | tr : .).$1.out" \
           "$BIN" "$c" --callgrind="${0#unicode:}" --callgrind-names="$NAMES" --callgrind-rule="$1" >/dev/null 2>&1' || true
    echo
    printf '%-30s' "per rule application ($corpus)"
    for label in "${labels[@]}"; do printf ' %12.12s' "$label"; done
    echo
    for flow in "${group[@]}"; do
      printf '%-30s' "$flow"
      for label in "${labels[@]}"; do
        t=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p; s/^summary: *\([0-9]*\).*/\1/p' "$out/rule.${flow/:/.}.$label.out" | head -1)
        printf ' %12s' "$(awk -v t="${t:-0}" -v n="$names" 'BEGIN { printf "%.0f", t / n }')"
      done
      echo
    done
  done
fi

ratio() {  # ratio A B [goal]: A / B when both were measured
  if [ -n "${per[$1]:-}" ] && [ -n "${per[$2]:-}" ]; then
    awk -v a="${per[$1]}" -v b="${per[$2]}" -v l="$1 / $2" -v g="${3:-}" \
      'BEGIN { printf "%-64s %8.3f%s\n", l, a / b, g == "" ? "" : "   goal " g }'
  fi
  return 0
}
echo
ratio ours-fresh pcre2-per-application
ratio ours-cached pcre2-jit-once
ratio ours-cached floor
ratio ours-fresh-utf8 ours-fresh "<= 1.15"
ratio ours-cached-utf8 ours-cached "<= 1.15"
ratio unicode:ours-fresh-utf8 unicode:pcre2-utf-per-application "<= 0.25"
ratio unicode:ours-cached-utf8 unicode:pcre2-utf-jit-once "<= 1 (in time: bench/run.sh)"
ratio unicode:ours-cached-utf8 unicode:floor
