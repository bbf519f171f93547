#!/usr/bin/env bash
# Runs both rounds of unload_wine_test.exe under Wine, each in a process of
# its own, with COM1 mapped to an answering pty telephone. Each run, the
# process's own end included, is bounded: a library whose unload or process
# exit hangs fails here instead of holding the test until ctest gives up.
#   unload_wine_test.sh PTY_ECHO LINK SHIM WITH_PTY_COM PROGRAM.exe ZervalisK2.tsp
set -u
echo_bin=$1 link=$2 shim=$3 with_pty_com=$4 program=$5 library=$6
# shellcheck source=pty_telephone.sh
. "$(dirname "${BASH_SOURCE[0]}")/pty_telephone.sh"
start_pty_telephone "$echo_bin" "$link"
failed=0
for round in closed open; do
  "$with_pty_com" "$shim" COM1 "$link" timeout -k 5 120 wine "$program" "$library" "$round"
  status=$?
  if [ "$status" = 124 ] || [ "$status" = 137 ]; then
    echo "FAILED ($round): the program did not end within 120 s"
  fi
  [ "$status" = 0 ] || failed=1
done
exit $failed
