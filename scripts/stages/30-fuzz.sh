#!/usr/bin/env bash
# The regex engine under libFuzzer for 60 seconds (clang, ASan + UBSan),
# starting from the seeds in fuzz/corpus/regex. Any crash, leak, timeout or
# failed check of the fuzz target fails the stage; the input that caused it
# is left in build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/deps.sh fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target regex_fuzzer -j "$(nproc)"
work=build/fuzz/corpus-work
rm -rf "$work" build/fuzz/artifacts
mkdir -p "$work" build/fuzz/artifacts
# New inputs go to the scratch corpus (the first directory); the seeds stay as they are.
build/fuzz/fuzz/regex_fuzzer -max_total_time=60 -max_len=2048 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix=build/fuzz/artifacts/ -print_final_stats=1 "$work" fuzz/corpus/regex \
  > build/fuzz/fuzz.log 2>&1 || { tail -n 60 build/fuzz/fuzz.log; exit 1; }
grep -E '^(Done|stat::)' build/fuzz/fuzz.log
