#!/usr/bin/env bash
# Runs a command with a COM port of the Wine prefix mapped to a tty and the
# pty modem-line shim preloaded, so that Wine's serial code (comm-event waits,
# overlapped reads and writes) works against a pseudo-terminal.
#
#   with-pty-com.sh SHIM COMn TTY command [args...]
#
# SHIM is libzk2_pty_shim.so (a path with $LIB serves 32- and 64-bit Wine);
# TTY is the device or a symbolic link that a telephone program (tests/wine/pty_shim/pty_echo.c, the telephone simulator
# with --link) points at its pty, so one mapping serves every run. Needs
# WINEPREFIX (scripts/wine-run.sh sets it).
set -eu
if [ $# -lt 4 ]; then
  echo "usage: $0 SHIM COMn TTY command [args...]" >&2
  exit 2
fi
shim=$1 port=$2 tty=$3
shift 3
: "${WINEPREFIX:?WINEPREFIX must name the Wine prefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
case "$port" in
  [Cc][Oo][Mm][1-9]|[Cc][Oo][Mm][1-9][0-9]|[Cc][Oo][Mm][1-9][0-9][0-9]) ;;
  *) echo "$0: not a COM port name: $port" >&2; exit 2 ;;
esac
device="$WINEPREFIX/dosdevices/$(printf '%s' "$port" | tr '[:upper:]' '[:lower:]')"
if [ "$(readlink "$device" 2>/dev/null || true)" != "$tty" ]; then
  # Wine rewrites dosdevices from this key (64-bit view) when it starts again.
  wine reg add 'HKLM\Software\Wine\Ports' /v "$port" /d "$tty" /f /reg:64 >/dev/null 2>&1
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
fi
export LD_PRELOAD="$shim${LD_PRELOAD:+:$LD_PRELOAD}"
exec "$@"
