#!/usr/bin/env bash
# Runs a program of the Windows build under Wine, headless, in the build
# tree's own WINEPREFIX. Exits 77 (skipped) where wine is not installed.
set -u
if ! command -v wine >/dev/null 2>&1; then
  echo "SKIPPED: wine is not installed (apt-get install wine wine64)" >&2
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
