#!/usr/bin/env bash
# Round trip through the Windows serial code under Wine: an echoing pty
# telephone on the Linux side, COM1 mapped to it, the test program on the
# Windows side.
#   wine_roundtrip.sh PTY_ECHO LINK SHIM WITH_PTY_COM PROGRAM.exe
set -u
echo_bin=$1 link=$2 shim=$3 with_pty_com=$4 program=$5
# shellcheck source=../wine/pty_telephone.sh
. "$(dirname "${BASH_SOURCE[0]}")/../wine/pty_telephone.sh"
start_pty_telephone "$echo_bin" "$link"
"$with_pty_com" "$shim" COM1 "$link" wine "$program"
