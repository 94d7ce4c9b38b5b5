#!/usr/bin/env bash
# Native build and the portable test suites.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/deps.sh native
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)"
ctest --preset native -j "$(nproc)"
