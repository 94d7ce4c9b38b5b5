#!/usr/bin/env bash
# The same portable suites once more under AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/deps.sh asan
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$(nproc)"
ctest --preset asan -j "$(nproc)"
