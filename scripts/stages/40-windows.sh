#!/usr/bin/env bash
# The Windows build: Lexishift.dll and the host cross-built with mingw-w64
# (i686), every test suite run under Wine through CTest, in a fresh Wine
# prefix of its own and on a virtual X display (Xvfb), then a check of the
# DLL's export and import tables.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
bash scripts/deps.sh windows

work=$(mktemp -d /tmp/lexishift-wine.XXXXXX)
xvfb_pid=""
cleanup() {
  # Only what this script started: its wineserver and its X server.
  WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: Xvfb picks a free number and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb gave no display within 10 s" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

# A fresh 32-bit prefix; no Mono or Gecko installers (nothing here needs
# them), no debug chatter. Windows are unmanaged, so the tests do not
# depend on a window manager for activation and focus.
export WINEPREFIX="$work/prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
timeout 300 wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; exit 1; }
timeout 120 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null
# A crash prints its backtrace and ends the program at once; Wine's crash
# dialog would wait on the virtual display until the test's timeout, and
# take the focus from the window tests meanwhile.
timeout 120 wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null
timeout 120 wineserver -w
# Wine's own TrueType fonts (Tahoma for dialogs, Marlett for the caption
# buttons) are found only in the prefix's font folder by this Wine build.
cp -n /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true

cmake --preset mingw >/dev/null
cmake --build --preset mingw -j "$(nproc)"
ctest --preset mingw -j "$(nproc)"

# The DLL: PE32 for i386, exactly one export (PluginMain, ordinal 1), and
# only system DLLs imported.
dll="$root/build/mingw/bin/Lexishift.dll"
dump=$(i686-w64-mingw32-objdump -p "$dll")
i686-w64-mingw32-objdump -f "$dll" | grep -q 'file format pei-i386' || { echo "$dll is not PE32 i386" >&2; exit 1; }
exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | grep -E '^\s+\[' || true)
base=$(sed -n 's/^Ordinal Base[[:space:]]*//p' <<<"$dump")
count=$(sed -n 's/^[[:space:]]*Export Address Table[[:space:]]*0*\([0-9a-f]\+\)$/\1/p' <<<"$dump" | head -n1)
if [ "$(wc -l <<<"$exports")" != 1 ] || ! grep -qE '^\s+\[\s*0\] PluginMain$' <<<"$exports" || [ "$base" != 1 ] || [ "$count" != 1 ]; then
  echo "unexpected export table of $dll:" >&2
  sed -n '/The Export Tables/,/^PE File Base/p' <<<"$dump" >&2
  exit 1
fi
allowed='^(kernel32|user32|gdi32|advapi32|comctl32|msvcrt|shell32|ole32|uxtheme|ntdll)\.dll$'
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | tr 'A-Z' 'a-z')
if grep -vqE "$allowed" <<<"$imports"; then
  echo "$dll imports DLLs that do not come with Windows:" >&2
  grep -vE "$allowed" <<<"$imports" >&2
  exit 1
fi
echo "Lexishift.dll: PE32 i386, exports PluginMain at ordinal 1 only, imports $(tr '\n' ' ' <<<"$imports")"

# The release archive as a user gets it: cpack makes
# Lexishift-<version>-win32.zip, it is unpacked onto the prefix's C: drive,
# and the host in it loads the DLL beside itself, checks its version record
# and starts it; the command in it says its version.
version=$(sed -n 's/^project(Lexishift VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
rm -rf build/mingw/packages
(cd build/mingw && cpack -G ZIP >/dev/null)
archive="build/mingw/packages/Lexishift-${version}-win32.zip"
[ -f "$archive" ] || { echo "no $archive" >&2; exit 1; }
unzip -q "$archive" -d "$WINEPREFIX/drive_c/"
folder="Lexishift-${version}-win32"
for f in Lexishift.dll lexishift.exe LexishiftHost.exe INSTALL.txt LICENSE.txt cli.html rules.html; do
  [ -f "$WINEPREFIX/drive_c/$folder/$f" ] || { echo "$archive lacks $f" >&2; exit 1; }
done
printf 'version => Lexishift %s: Lexishift regex rename plug-in\nstart 4660 => 0\nname => Lexishift\nrename IMG_1.JPG => IMG_1.JPG [untouched]\n' \
  "$version" >"$work/archive-script.txt"
out=$(timeout 120 wine "C:\\$folder\\LexishiftHost.exe" --script "Z:$work/archive-script.txt" 2>&1) \
  || { echo "$out" >&2; echo "the archive's host failed" >&2; exit 1; }
grep -q FAIL <<<"$out" && { echo "$out" >&2; exit 1; }
said=$(timeout 120 wine "C:\\$folder\\lexishift.exe" --version 2>/dev/null | tr -d '\r')
[ "$said" = "lexishift $version" ] || { echo "the archive's lexishift.exe says '$said'" >&2; exit 1; }
echo "$(basename "$archive"): unpacked, its host loaded its DLL (version record $version) and lexishift.exe says its version"
