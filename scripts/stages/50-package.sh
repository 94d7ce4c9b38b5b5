#!/usr/bin/env bash
# The Debian package as a user meets it: cpack makes
# lexishift_<version>_amd64.deb from the native build, dpkg installs it on
# this machine, and the installed command, its man pages and its bash
# completion are tried, with a preview on a scratch folder; then the package
# is removed and nothing of it may be left behind. (The Windows archive is
# checked by the windows stage.)
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/deps.sh native package
cmake --preset native >/dev/null
cmake --build --preset native --target lexishift lexishift_docs -j "$(nproc)"
rm -rf build/native/packages
(cd build/native && cpack -G DEB >/dev/null)
version=$(sed -n 's/^project(Lexishift VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb="build/native/packages/lexishift_${version}_amd64.deb"
[ -f "$deb" ] || { echo "no $deb" >&2; ls build/native/packages >&2; exit 1; }
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || { echo "the package names no dependencies" >&2; exit 1; }

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
if dpkg-query -W -f='${Status}' lexishift 2>/dev/null | grep -q 'install ok installed'; then
  echo "a lexishift package is installed on this machine already; this check would replace it, so it stops" >&2
  exit 1
fi
scratch=$(mktemp -d /tmp/lexishift-package.XXXXXX)
removed=0
cleanup() {
  [ "$removed" = 1 ] || $sudo dpkg -r lexishift >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT
$sudo dpkg -i "$deb" >/dev/null
files=$(dpkg -L lexishift)

fail() { echo "package check: $*" >&2; exit 1; }
[ "$(command -v lexishift)" = /usr/bin/lexishift ] || fail "lexishift is not on the PATH as /usr/bin/lexishift"
[ "$(lexishift --version)" = "lexishift $version" ] || fail "--version says '$(lexishift --version)', not 'lexishift $version'"
man -w lexishift >/dev/null || fail "man -w lexishift finds no page"
man -w 7 lexishift-rules >/dev/null || fail "man -w 7 lexishift-rules finds no page"
[ -f /usr/share/doc/lexishift/copyright ] || fail "no copyright file"
# bash completion of "lexishift ru<TAB>" in an empty folder: only "rules".
completion=$(cd "$scratch" && bash -c '
  source /usr/share/bash-completion/bash_completion 2>/dev/null || true
  source /usr/share/bash-completion/completions/lexishift
  COMP_WORDS=(lexishift ru); COMP_CWORD=1; COMP_LINE="lexishift ru"; COMP_POINT=${#COMP_LINE}
  _lexishift; echo "${COMPREPLY[*]}"')
[ "$completion" = rules ] || fail "lexishift ru<TAB> completes to '$completion', not 'rules'"
mkdir -p "$scratch/photos" && touch "$scratch/photos/IMG_0001.JPG" "$scratch/photos/notes.txt"
preview=$(cd "$scratch" && LEXISHIFT_JOURNAL="$scratch/journal" XDG_CONFIG_HOME="$scratch/config" \
  lexishift -m '^IMG_(\d+)' -v 'photo-$1' --dir photos --no-progress)
grep -q 'photo-0001.JPG' <<<"$preview" || fail "the preview shows no new name: $preview"
[ -f "$scratch/photos/IMG_0001.JPG" ] || fail "the preview renamed a file"

$sudo dpkg -r lexishift >/dev/null
removed=1
left=""
while IFS= read -r f; do
  [ -f "$f" ] || [ -L "$f" ] && left+="$f "
done <<<"$files"
[ -z "$left" ] || fail "files left behind after removal: $left"
command -v lexishift >/dev/null && fail "lexishift is still on the PATH after removal"
echo "package $(basename "$deb"): installed, --version, man pages, completion and a preview checked, removed cleanly"
