#!/usr/bin/env bash
# Installs what the builds and tests need on Debian (bookworm): compilers for
# both builds, the test libraries, Wine with a headless X server, clang for
# the fuzzers, and the installer tools; or only the packages named as
# arguments. Quiet and idempotent: packages that
# are already installed are skipped, and nothing is fetched when none is
# missing.
set -euo pipefail

packages=(
  build-essential cmake python3 valgrind
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  g++-mingw-w64-x86-64 g++-mingw-w64-i686
  wine wine64 xvfb xauth
  clang-14 libclang-rt-14-dev clang-format
  nsis imagemagick
)
# Named packages instead (scripts/demo.sh needs only a few).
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
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "install-deps: done"
