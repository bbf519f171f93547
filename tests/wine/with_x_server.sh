#!/usr/bin/env bash
# Runs a Windows program under Wine on a virtual X server of its own (for
# programs that open windows). Skips (77) where xvfb-run is not installed.
#   with_x_server.sh PROGRAM.exe [args...]     (through scripts/wine-run.sh)
set -u
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "SKIPPED: xvfb-run is not installed (apt-get install xvfb)" >&2
  exit 77
fi
# Wine's desktop process belongs to the X server it started with: end one
# left from an earlier run, so that the program uses this X server.
wineserver -k >/dev/null 2>&1
xvfb-run -a -s "-screen 0 640x480x24" sh -c 'wine "$@"; status=$?; wineserver -k >/dev/null 2>&1; exit $status' \
  wine-program "$@"
