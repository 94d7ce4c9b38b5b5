#!/usr/bin/env bash
# The lexishift command at scale beside its peers: a folder of N files on a
# tmpfs (default /dev/shm), one rule that changes every name (file-N ->
# f-N), and for each tool the median of REPS runs (default 3) of its wall
# time and its peak memory (GNU time's maximum resident set), the folder
# made afresh before each run, outside the timing:
#   lexishift preview, --apply and undo (the undo run right after its apply);
#   mmv -r; perl rename (Debian's rename, through find | xargs);
#   a renameat(2) loop (bench/scale/rename_floor.c): the floor.
# Usage: bash bench/scale.sh [N ...]      (default 1000 10000 100000)
#        ROOT=/some/ext4/folder bash bench/scale.sh 100000
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh native scale
cmake --preset bench >/dev/null
cmake --build --preset bench --target lexishift -j "$(nproc)" >/dev/null
cc -O2 -o build/bench/rename_floor bench/scale/rename_floor.c
lexishift=$(pwd)/build/bench/bin/lexishift
floor=$(pwd)/build/bench/rename_floor
root=${ROOT:-/dev/shm}/lexishift-scale.$$
reps=${REPS:-3}
trap 'rm -rf "$root"' EXIT
export LEXISHIFT_JOURNAL="$root/state/journal" XDG_CONFIG_HOME="$root/config"

fresh() {  # fresh N: the folder $root/f with N files and no journal
  rm -rf "$root/f" "$root/state"
  mkdir -p "$root/f"
  (cd "$root/f" && seq -f 'file-%07g' 1 "$1" | xargs touch)
}
timed() {  # timed CMD...: "seconds kilobytes" of one run; a failed run stops the script
  if ! /usr/bin/time -o "$root/time" -f '%e %M' "$@" >"$root/out" 2>&1; then
    echo "bench/scale.sh: failed: $*" >&2
    tail -n 5 "$root/out" >&2
    exit 1
  fi
  tail -n1 "$root/time"
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

printf '%-20s %9s %10s %12s %12s\n' step files seconds 'peak KB' 'bytes/file'
for n in "${@:-1000 10000 100000}"; do
  declare -A secs=() peak=()
  for ((r = 0; r < reps; r++)); do
    fresh "$n"
    read -r s k < <(timed "$lexishift" -m '^file-' -v f- --dir "$root/f" --no-progress)
    secs[preview]+="$s " peak[preview]+="$k "
    read -r s k < <(timed "$lexishift" -m '^file-' -v f- --dir "$root/f" --no-progress --apply)
    secs[apply]+="$s " peak[apply]+="$k "
    read -r s k < <(timed "$lexishift" undo)
    secs[undo]+="$s " peak[undo]+="$k "
    fresh "$n"
    read -r s k < <(timed sh -c "cd '$root/f' && mmv -r 'file-*' 'f-#1'")
    secs[mmv]+="$s " peak[mmv]+="$k "
    fresh "$n"
    read -r s k < <(timed sh -c "cd '$root/f' && find . -maxdepth 1 -name 'file-*' -print0 | xargs -0 rename -d 's/^file-/f-/'")
    secs[perl-rename]+="$s " peak[perl-rename]+="$k "
    fresh "$n"
    read -r s k < <(timed "$floor" "$root/f" file- f-)
    secs[floor]+="$s " peak[floor]+="$k "
  done
  for step in preview apply undo mmv perl-rename floor; do
    s=$(tr ' ' '\n' <<<"${secs[$step]}" | grep . | median)
    k=$(tr ' ' '\n' <<<"${peak[$step]}" | grep . | median)
    case $step in preview | apply | undo) label="lexishift $step" ;; *) label=$step ;; esac
    printf '%-20s %9d %10s %12s %12d\n' "$label" "$n" "$s" "$k" $(( k * 1024 / n ))
  done
  unset secs peak
done
