#!/usr/bin/env bash
# The main job: build the tools natively and show what the engine makes of a
# typical rename mask.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh native
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target lexdump
./build/native/tools/lexdump/lexdump '^(\d+)[ _-]+(.*)$' i m
