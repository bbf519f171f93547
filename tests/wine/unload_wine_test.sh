#!/usr/bin/env bash
# Runs unload_wine_test.exe under Wine with COM1 mapped to an answering pty
# telephone. The whole run, the process's own end included, is bounded: a
# library whose unload or process exit hangs fails here instead of holding
# the test until ctest gives up.
#   unload_wine_test.sh PTY_ECHO LINK SHIM WITH_PTY_COM PROGRAM.exe ZervalisK2.tsp
set -u
echo_bin=$1 link=$2 shim=$3 with_pty_com=$4 program=$5 library=$6
# shellcheck source=pty_telephone.sh
. "$(dirname "${BASH_SOURCE[0]}")/pty_telephone.sh"
start_pty_telephone "$echo_bin" "$link"
"$with_pty_com" "$shim" COM1 "$link" timeout -k 5 120 wine "$program" "$library"
status=$?
if [ "$status" = 124 ] || [ "$status" = 137 ]; then
  echo "FAILED: the program did not end within 120 s"
fi
exit $status
