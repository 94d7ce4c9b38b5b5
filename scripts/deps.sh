#!/usr/bin/env bash
# Installs the Debian packages a stage needs: deps.sh native|asan|fuzz|windows|bench|package|scale ...
# Packages already present are skipped, so a set-up machine pays nothing.
# native and asan: pkg-config and libpcre2-dev only for the PCRE2 agreement
# test (tests/pcre2), unicode-data and python3 for the checks of the Unicode
# tables against the UCD files (tests/unicode, tests/text); without them
# those tests are not built or skip, so each stage installs them itself;
# e2fsprogs for chattr, with which the store test makes a folder read-only
# even for root.
# libcli11-dev (header only) for every stage, since each configures src/cli;
# the Windows cross build uses the same headers.
set -euo pipefail

pkgs=()
for stage in "$@"; do
  case "$stage" in
    native)  pkgs+=(cmake g++ make libcli11-dev libgtest-dev googletest python3 unicode-data pkg-config libpcre2-dev e2fsprogs) ;;
    asan)    pkgs+=(cmake g++ make libcli11-dev libgtest-dev googletest python3 unicode-data pkg-config libpcre2-dev e2fsprogs) ;;
    fuzz)    pkgs+=(cmake clang libcli11-dev libclang-rt-14-dev make) ;;
    windows) pkgs+=(cmake make libcli11-dev pandoc unzip g++-mingw-w64-i686 binutils-mingw-w64-i686 googletest python3 unicode-data wine wine32:i386 fonts-wine xvfb
             libxrender1:i386 libxi6:i386 libxrandr2:i386 libxcursor1:i386 libxfixes3:i386 libxinerama1:i386 libxcomposite1:i386) ;;
    # package: the .deb (dpkg-shlibdeps from dpkg-dev), its man pages (pandoc)
    # and the checks of the installed package (man-db, bash-completion).
    package) pkgs+=(cmake g++ make libcli11-dev pandoc dpkg-dev file man-db bash-completion) ;;
    # scale: the peers of bench/scale.sh and GNU time.
    scale)   pkgs+=(mmv rename time) ;;
    bench)   pkgs+=(cmake g++ make libcli11-dev libbenchmark-dev libpcre2-dev libre2-dev libboost-regex-dev valgrind) ;;
    *) echo "deps.sh: unknown stage '$stage'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
for p in "${missing[@]}"; do
  if [[ "$p" == *:i386 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
done
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
