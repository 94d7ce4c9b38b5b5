#!/usr/bin/env bash
# The main job: build the lexishift command natively and run it on the
# example (examples/photos, examples/photos.rules, with names in French,
# German and Japanese): the preview of the renames, then the renames and
# their undo on a temporary copy, and one rule tried on a Unicode name. Touches
# nothing but the build folder and that temporary copy: the store and the
# journal live there too, never in the user's home.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh native
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target lexishift
lexishift=$PWD/build/native/bin/lexishift

work=$(mktemp -d "${TMPDIR:-/tmp}/lexishift-example.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -R examples/photos "$work/photos"
export LEXISHIFT_REGISTRY="$work/registry.reg" LEXISHIFT_JOURNAL="$work/journal"
cd "$work"

echo "== lexishift --rules photos.rules --dir photos   (preview: nothing is renamed)"
"$lexishift" --no-progress --rules "$OLDPWD/examples/photos.rules" --dir photos
echo
echo "== the same with --apply, on the temporary copy"
"$lexishift" --no-progress --rules "$OLDPWD/examples/photos.rules" --dir photos --apply --changed
ls photos
echo
echo "== lexishift undo"
"$lexishift" undo
ls photos
echo
echo "== lexishift test '[ü]' 'ue' 'Über.mp3'   (one character, matched whatever its case)"
"$lexishift" test '[ü]' 'ue' 'Über.mp3'
echo
echo "== the same with --bytes, the plug-in's byte mode: the class is two bytes, and takes 'Ü' apart"
"$lexishift" test --bytes '[ü]' 'ue' 'Über.mp3' || true
