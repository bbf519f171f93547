#!/usr/bin/env bash
# Runs a program of the Windows build under Wine, headless, in the build
# tree's own WINEPREFIX. Exits 77 (skipped) where wine is not installed.
set -u
if ! command -v wine >/dev/null 2>&1; then
  echo "SKIPPED: wine is not installed (apt-get install wine wine64)" >&2
  exit 77
fi
# Wine without its 32-bit part (Debian's wine32:i386) starts a 32-bit program,
# runs nothing and exits 0; such a test would pass without having run.
if [ "${ZK2_WINE_BITS:-64}" = 32 ] && [ ! -x /usr/lib/wine/wine ]; then
  echo "SKIPPED: 32-bit Windows program and no 32-bit Wine (apt-get install wine32:i386)" >&2
  exit 77
fi
export WINEPREFIX="${ZK2_WINE_PREFIX:-$PWD/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w || true
fi
prog="$1"; shift
case "$prog" in
  *.exe) exec wine "$prog" "$@" ;;
  *)     exec "$prog" "$@" ;;   # a script that drives wine itself
esac
