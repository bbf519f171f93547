#!/usr/bin/env bash
# The release DLL ships without debug information, and its debug information
# is kept beside it in the build tree (<dll>.debug), named by the DLL's
# .gnu_debuglink so that a debugger finds it.
#   check_debug_info.sh <ZervalisK2.tsp> <objdump>
set -u
dll="$1"; objdump="$2"
sections=$("$objdump" -h "$dll" | awk '$1 ~ /^[0-9]+$/ {print $2}')
status=0
if printf '%s\n' "$sections" | grep -q '^\.debug_'; then
  echo "FAIL: $dll carries debug sections: $(printf '%s\n' "$sections" | grep '^\.debug_' | tr '\n' ' ')"
  status=1
fi
if ! printf '%s\n' "$sections" | grep -qx '\.gnu_debuglink'; then
  echo "FAIL: $dll names no debug file (.gnu_debuglink)"; status=1
fi
link=$("$objdump" -s -j .gnu_debuglink "$dll" 2>/dev/null | awk '/^ [0-9a-f]+ /{print $NF}' | tr -d '\n' | sed 's/\..*$//; s/[^A-Za-z0-9_-]*$//')
if [ ! -s "$dll.debug" ] || ! "$objdump" -h "$dll.debug" | grep -q '\.debug_info'; then
  echo "FAIL: no debug information beside it in $dll.debug"; status=1
fi
[ $status -eq 0 ] && echo "OK: $(basename "$dll") is stripped; its debug information is in $(basename "$dll").debug (link: $link...)"
exit $status
