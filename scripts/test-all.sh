#!/usr/bin/env bash
# Runs every test of the project on this machine, installing what it needs:
# each script in scripts/stages/ in name order (native tests, sanitizers,
# fuzzing, the Windows build under Wine). Exits non-zero if any stage fails.
set -uo pipefail
cd "$(dirname "$0")/.."

failed=()
for stage in scripts/stages/*.sh; do
  name=$(basename "$stage" .sh)
  echo "=== stage $name"
  start=$(date +%s)
  if bash "$stage"; then
    echo "=== stage $name passed ($(( $(date +%s) - start )) s)"
  else
    echo "=== stage $name FAILED ($(( $(date +%s) - start )) s)"
    failed+=("$name")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "failed stages: ${failed[*]}"
  exit 1
fi
echo "all stages passed"
