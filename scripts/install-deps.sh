#!/usr/bin/env bash
# Installs what the builds and tests need on Debian (bookworm): compilers for
# both builds, the test libraries, Wine with its 32-bit part and a headless X
# server, clang for the fuzzers, and the installer tools; or only the
# packages named as arguments (scripts/demo.sh needs only a few). Quiet and
# idempotent: packages that are already installed are skipped, and nothing is
# fetched when none is missing.
#
# Wine's 32-bit part (wine32:i386, on the i386 architecture) makes a prefix a
# 64-bit Windows with WoW64, as users have: the x86 DLL, the 32-bit installer
# and 32-bit reg.exe run, with the registry and file-system redirection
# Windows applies to them. gcc-multilib (the 32-bit C library and compiler
# runtime) builds the tests' pty shim for 32-bit Wine.
set -euo pipefail

packages=(
  build-essential cmake python3 valgrind
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev libedit-dev python3-jsonschema
  g++-mingw-w64-x86-64 g++-mingw-w64-i686
  wine wine64 wine32:i386 fonts-wine xvfb xauth
  gcc-multilib
  clang-14 libclang-rt-14-dev clang-format
  nsis wixl imagemagick
)
# Named packages instead.
if [ $# -gt 0 ]; then packages=("$@"); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then sudo="sudo"; else
    echo "install-deps: missing ${missing[*]}; run as root to install them" >&2
    exit 1
  fi
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# wine32 lives on the i386 architecture; dpkg learns of it once.
if [[ " ${missing[*]} " == *":i386 "* ]] && [ "$(dpkg --print-architecture)" != i386 ] &&
   ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { $sudo apt-get update -qq && $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "install-deps: installing failed" >&2
  exit 1
fi
echo "install-deps: done"
