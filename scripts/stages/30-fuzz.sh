#!/usr/bin/env bash
# The fuzz targets under libFuzzer (clang, ASan + UBSan), each for a fixed
# time, starting from its seeds in fuzz/corpus/<corpus>. Any crash, leak,
# timeout or failed check of a target fails the stage; the input that
# caused it is left in build/fuzz/artifacts/<target>/.
# A new target is one more line of the table below.
set -euo pipefail
cd "$(dirname "$0")/../.."

#        target              corpus    seconds  max_len
targets=(
  "regex_fuzzer      regex     45       2048"
  "registry_fuzzer   registry  15       16384"
  "rules_file_fuzzer rules     15       8192"
  "journal_fuzzer    journal   15       4096"
)

bash scripts/deps.sh fuzz
cmake --preset fuzz >/dev/null
names=()
for row in "${targets[@]}"; do read -r name _ <<<"$row"; names+=("$name"); done
cmake --build --preset fuzz --target "${names[@]}" -j "$(nproc)"
rm -rf build/fuzz/artifacts
for row in "${targets[@]}"; do
  read -r name corpus seconds maxlen <<<"$row"
  work=build/fuzz/corpus-work/$name
  log=build/fuzz/$name.log
  rm -rf "$work"
  mkdir -p "$work" "build/fuzz/artifacts/$name"
  echo "== $name: ${seconds}s from fuzz/corpus/$corpus"
  # New inputs go to the scratch corpus (the first directory); the seeds stay as they are.
  "build/fuzz/fuzz/$name" -max_total_time="$seconds" -max_len="$maxlen" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="build/fuzz/artifacts/$name/" -print_final_stats=1 "$work" "fuzz/corpus/$corpus" \
    > "$log" 2>&1 || { tail -n 60 "$log"; exit 1; }
  grep -E '^(Done|stat::)' "$log"
done
