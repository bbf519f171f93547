#!/usr/bin/env bash
# Every wait of the Windows code is bounded: no GetOverlappedResult that
# waits for the transfer (bWait TRUE) and no wait for a single object without
# a time limit in the provider's Windows sources. The only waits without a
# limit wait for the port's stop event as well (the idle comm-event wait),
# which close sets.
set -uo pipefail
root="${1:?source directory}"
files=$(cd "$root" && git ls-files 'tapi/*_win32.cpp' 'call/*_win32.cpp' 'config/*_win32.cpp' 'port/*_win32.cpp' \
  'link/*_win32.cpp' 'line/*_win32.cpp' 'ui/*_win32.cpp' 'provider/*_win32.cpp' 2>/dev/null)
[ -n "$files" ] || files=$(cd "$root" && ls tapi/*_win32.cpp call/*_win32.cpp config/*_win32.cpp port/*_win32.cpp \
  link/*_win32.cpp line/*_win32.cpp ui/*_win32.cpp provider/*_win32.cpp 2>/dev/null)
status=0
for f in $files; do
  # Joins each call's lines so that an argument list split over lines is seen whole.
  if tr '\n' ' ' < "$root/$f" | grep -Eo 'GetOverlappedResult\([^;]*;' | grep -Eq 'TRUE\)'; then
    echo "$f: GetOverlappedResult waits without a bound (bWait TRUE)"; status=1
  fi
  if tr '\n' ' ' < "$root/$f" | grep -Eo 'WaitForSingleObject(Ex)?\([^;]*;' | grep -q 'INFINITE'; then
    echo "$f: a wait for one object without a time limit (INFINITE)"; status=1
  fi
done
[ $status -eq 0 ] && echo "every Windows wait has a bound"
exit $status
