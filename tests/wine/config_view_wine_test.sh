#!/usr/bin/env bash
# The configuration key in the view the telephony service reads: the
# dialog's store saves into the 64-bit view and the provider's removal
# deletes there, also from a 32-bit process on a 64-bit prefix (which
# without KEY_WOW64_64KEY would read and write Wow6432Node).
#   config_view_wine_test.sh <config_view_wine_test.exe>
set -u
prog="$1"
: "${WINEPREFIX:?run through scripts/wine-run.sh}"
key='HKLM\Software\Microsoft\TSPINTERFACE\ZervalisK2'
failures=0
check() {  # check <description> <command...>
  local what="$1"; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
shows() {  # shows <view> <text>: reg.exe finds Line0 with that text in the view
  wine reg query "$key" /v Line0 "$1" 2>/dev/null | tr -d '\r' | grep -qF "$2"
}
gone() {  # gone <view>: reg.exe finds no key in the view
  ! wine reg query "$key" "$1" >/dev/null 2>&1
}

wine reg delete "$key" /f /reg:64 >/dev/null 2>&1
wine reg delete "$key" /f /reg:32 >/dev/null 2>&1
bits=64
[ -d "$WINEPREFIX/drive_c/windows/syswow64" ] || bits=32
echo "a $bits-bit Windows"

wine "$prog" save
check "the store saves" test $? -eq 0
check "reg query /reg:64 shows the saved line" shows /reg:64 "View,COM7,77,9600,8N1,"
if [ "$bits" = 64 ]; then
  check "nothing lands in Wow6432Node" gone /reg:32
fi
wine "$prog" remove
check "the removal succeeds" test $? -eq 0
check "the removal deletes the key in the 64-bit view" gone /reg:64

[ "$failures" -eq 0 ] && echo PASSED || echo "FAILED: $failures check(s)"
exit "$failures"
