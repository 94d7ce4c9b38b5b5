#!/usr/bin/env bash
# The lexishift command at scale beside its peers: a folder of N files
# (file-0000001 ...) on a tmpfs (default /dev/shm) or the file system of
# ROOT, one rule that changes every name (file-N -> f-N), and for each step
# the median of REPS runs (default 3) of its wall time and its peak memory
# (the maximum resident set, from wait4), the folder made afresh (by
# bench/scale/make_files.c) outside the timing:
#   lexishift preview; first line: the same preview on a pseudo-terminal of
#   120 x 40 (bench/scale/tty_first_line.c), the time until the table's first
#   row arrived, and tty total, the whole of that run; clash: every name
#   mapped to IMG, the refused preview (exit status 1); --apply and undo
#   (the undo run right after its apply); these five on one folder, since
#   only --apply and undo change it;
#   mmv -r; perl rename (Debian's rename, through find | xargs);
#   a renameat(2) loop (bench/scale/rename_floor.c): the floor.
# The header names the file system, the last commit of the sources and the
# peak memory of `lexishift --version`: the binary's fixed cost, which
# bytes/file (peak memory over N) still holds.
# Usage: bash bench/scale.sh [N ...]      (default 1000 10000 100000)
#        REPS=1 bash bench/scale.sh 1000000
#        ROOT=/var/tmp bash bench/scale.sh 100000      (ext4 on this machine)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh native scale
cmake --preset bench >/dev/null
cmake --build --preset bench --target lexishift -j2 >/dev/null
for helper in rename_floor make_files tty_first_line; do
  cc -O2 -Wall -o "build/bench/$helper" "bench/scale/$helper.c" -lutil
done
lexishift=$(pwd)/build/bench/bin/lexishift
helpers=$(pwd)/build/bench
base=${ROOT:-/dev/shm}
root=$base/lexishift-scale.$$
reps=${REPS:-3}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 10000 100000)
mkdir -p "$root"
trap 'rm -rf "$root"' EXIT
export LEXISHIFT_JOURNAL="$root/state/journal" XDG_CONFIG_HOME="$root/config"
unset NO_COLOR

fresh() {  # fresh N: the folder $root/f with N files and no journal
  rm -rf "$root/f" "$root/state"
  mkdir -p "$root/f"
  "$helpers/make_files" "$root/f" "$1"
}
fail() {  # fail CMD...: a failed run stops the script
  echo "bench/scale.sh: failed: $*" >&2
  tail -n 5 "$root/out" >&2
  exit 1
}
timed() {  # timed [-s STATUS] CMD...: "seconds kilobytes" of one run ending with STATUS (default 0)
  local want=0 got=0
  if [ "$1" = -s ]; then want=$2; shift 2; fi
  /usr/bin/time -o "$root/time" -f '%e %M' "$@" >"$root/out" 2>&1 || got=$?
  [ "$got" -eq "$want" ] || fail "$@"
  tail -n1 "$root/time"
}
on_tty() {  # on_tty CMD...: "first-line-seconds total-seconds kilobytes" of one run on a terminal
  local first total k status
  read -r first total k status < <("$helpers/tty_first_line" "$@")
  [ "$status" = 0 ] && [ "$first" != - ] || { echo "status $status, first line $first" >"$root/out"; fail "$@"; }
  echo "$first $total $k"
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

fs=$(stat -f -c %T "$base")
kind=$(df --output=fstype "$base" 2>/dev/null | tail -n1 | tr -d ' ') || kind=
[ -z "$kind" ] || [ "$kind" = "$fs" ] || fs="$fs ($kind)"
read -r _ version_kb < <(timed "$lexishift" --version)
echo "# $(date +%F) on $base, file system $fs; REPS=$reps; lexishift of $(git log -1 --format=%h -- src CMakeLists.txt CMakePresets.json cmake 2>/dev/null || echo '?')$(git diff --quiet HEAD -- src 2>/dev/null || echo '+changes'); load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "# lexishift --version: peak $version_kb KB (the binary's fixed cost, included in bytes/file)"
printf '%-20s %9s %10s %12s %12s\n' step files seconds 'peak KB' 'bytes/file'
rule=(-m '^file-' -v f- --dir "$root/f")
steps=(preview 'first line' 'tty total' clash apply undo mmv perl-rename floor)
for n in "${sizes[@]}"; do
  declare -A secs=() peak=()
  add() { secs[$1]+="$2 " peak[$1]+="$3 "; }  # add STEP SECONDS KB
  for ((r = 0; r < reps; r++)); do
    fresh "$n"
    read -r s k < <(timed "$lexishift" "${rule[@]}" --no-progress)
    add preview "$s" "$k"
    read -r first total k < <(on_tty "$lexishift" "${rule[@]}")
    add 'first line' "$first" "$k"
    add 'tty total' "$total" "$k"
    read -r s k < <(timed -s 1 "$lexishift" -m '^file-\d+' -v IMG --dir "$root/f" --no-progress)
    add clash "$s" "$k"
    read -r s k < <(timed "$lexishift" "${rule[@]}" --no-progress --apply)
    add apply "$s" "$k"
    read -r s k < <(timed "$lexishift" undo)
    add undo "$s" "$k"
    fresh "$n"
    read -r s k < <(timed sh -c "cd '$root/f' && mmv -r 'file-*' 'f-#1'")
    add mmv "$s" "$k"
    fresh "$n"
    read -r s k < <(timed sh -c "cd '$root/f' && find . -maxdepth 1 -name 'file-*' -print0 | xargs -0 rename -d 's/^file-/f-/'")
    add perl-rename "$s" "$k"
    fresh "$n"
    read -r s k < <(timed "$helpers/rename_floor" "$root/f" file- f-)
    add floor "$s" "$k"
  done
  for step in "${steps[@]}"; do
    s=$(tr ' ' '\n' <<<"${secs[$step]}" | grep . | median)
    k=$(tr ' ' '\n' <<<"${peak[$step]}" | grep . | median)
    case $step in mmv | perl-rename | floor) label=$step ;; *) label="lexishift $step" ;; esac
    printf '%-20s %9d %10s %12s %12d\n' "$label" "$n" "$s" "$k" $(( k * 1024 / n ))
  done
  unset secs peak
done
