#!/usr/bin/env bash
# The regex engine under libFuzzer for 60 seconds and the rename journal's
# reader for 20 (clang, ASan + UBSan), each starting from its seeds in
# fuzz/corpus/<target>. Any crash, leak, timeout or
# failed check of the fuzz target fails the stage; the input that caused it
# is left in build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/deps.sh fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target regex_fuzzer journal_fuzzer -j "$(nproc)"
rm -rf build/fuzz/artifacts
mkdir -p build/fuzz/artifacts
# fuzz TARGET SECONDS MAXLEN: new inputs go to a scratch corpus (the first
# directory); the seeds stay as they are.
fuzz() {
  local target=$1 seconds=$2 maxlen=$3 work=build/fuzz/corpus-work/$1
  rm -rf "$work" && mkdir -p "$work"
  build/fuzz/fuzz/${target}_fuzzer -max_total_time="$seconds" -max_len="$maxlen" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix=build/fuzz/artifacts/ -print_final_stats=1 "$work" "fuzz/corpus/$target" \
    > "build/fuzz/$target.log" 2>&1 || { tail -n 60 "build/fuzz/$target.log"; exit 1; }
  echo "== $target"
  grep -E '^(Done|stat::)' "build/fuzz/$target.log"
}
fuzz regex 60 2048
fuzz journal 20 4096
