#!/usr/bin/env bash
# Round trip through the Windows serial code under Wine: an echoing pty
# telephone on the Linux side, COM1 mapped to it, the test program on the
# Windows side.
#   wine_roundtrip.sh PTY_ECHO LINK SHIM WITH_PTY_COM PROGRAM.exe
set -u
echo_bin=$1 link=$2 shim=$3 with_pty_com=$4 program=$5
rm -f "$link"
coproc TELEPHONE { exec "$echo_bin" "$link"; }
telephone_pid=$TELEPHONE_PID
trap 'kill "$telephone_pid" 2>/dev/null; wait "$telephone_pid" 2>/dev/null; rm -f "$link"' EXIT
if ! read -r -t 20 -u "${TELEPHONE[0]}" slave; then
  echo "the pty telephone did not start" >&2
  exit 1
fi
echo "telephone on $slave (via $link)"
"$with_pty_com" "$shim" COM1 "$link" wine "$program"
