#!/usr/bin/env bash
# Runs every test of the project on this machine, installing what it needs:
# each script in scripts/stages/ in name order (native tests, sanitizers,
# fuzzing, the Windows build under Wine). Exits non-zero if any stage fails.
# Each stage's output also goes to build/stage-logs/<stage>.log, and the end
# of every failed stage's log is printed again at the very end, so the cause
# is in the last lines of the run.
set -uo pipefail
cd "$(dirname "$0")/.."

logs=build/stage-logs
mkdir -p "$logs"
failed=()
for stage in scripts/stages/*.sh; do
  name=$(basename "$stage" .sh)
  echo "=== stage $name"
  start=$(date +%s)
  bash "$stage" 2>&1 | tee "$logs/$name.log"
  if [ "${PIPESTATUS[0]}" -eq 0 ]; then
    echo "=== stage $name passed ($(( $(date +%s) - start )) s)"
  else
    echo "=== stage $name FAILED ($(( $(date +%s) - start )) s)"
    failed+=("$name")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  for name in "${failed[@]}"; do
    echo "=== end of the log of failed stage $name ($logs/$name.log)"
    tail -n 80 "$logs/$name.log"
  done
  echo "failed stages: ${failed[*]}"
  exit 1
fi
echo "all stages passed"
