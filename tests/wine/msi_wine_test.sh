#!/usr/bin/env bash
# The x64 MSI under Wine, as a deployment runs it (msiexec /i ... /qn with
# properties) on a 64-bit prefix:
# - with Wine's own tapi32, whose lineAddProvider is a stub that registers
#   nothing, the installation fails with 1603 and rolls back: no files stay;
# - with a stand-in for tapi32's installation functions (tapi32.dll in the
#   system folder, loaded instead of Wine's), the installation with LINES and
#   TRACE puts the 64-bit provider into System32 and the 32-bit one into
#   SysWOW64, writes the lines in the 64-bit view, and registers the provider
#   once; a bad line value or trace level fails with 1603, changes nothing
#   and the log (/l*v) holds the reason; zk2-register refuses such a value
#   by itself too, as when run by hand;
# - an upgrade from an older package keeps the registration and the key;
# - the uninstallation removes the files and the registration.
#
# - an upgrade while the provider is held as the telephony service holds
#   it (file_holder) does not fail, and the held provider stays in place.
#   Wine's msiexec ends such an upgrade with 0 and writes no
#   PendingFileRenameOperations; the 3010 of Windows cannot be shown here.
#
#   msi_wine_test.sh <ZervalisK2-x64.msi> <an older build of it>
#                    <64-bit ZervalisK2.tsp> <32-bit ZervalisK2.tsp> <tapi32 stand-in>
#                    <file_holder.exe>
set -u
msi="$1"; older="$2"; tsp64="$3"; tsp32="$4"; stand_in="$5"; holder="$6"
: "${WINEPREFIX:?run through scripts/wine-run.sh}"
system32="$WINEPREFIX/drive_c/windows/system32"
syswow64="$WINEPREFIX/drive_c/windows/syswow64"
if [ ! -d "$syswow64" ]; then
  echo "SKIPPED: the x64 package needs a 64-bit prefix"
  exit 77
fi
config_key='HKLM\Software\Microsoft\TSPINTERFACE\ZervalisK2'
stand_in_key='HKLM\Software\ZervalisK2 TAPI stand-in'
export WINEDEBUG=-all

failures=0
check() {  # check <description> <command...>
  local what="$1"; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
msiexec() {  # msiexec <arguments>: rc is its exit code
  wine msiexec "$@" >/dev/null 2>&1
  rc=$?
  wineserver -w
  echo "msiexec $1 exit code $rc"
}
winpath() { winepath -w "$1" 2>/dev/null; }
# A failed installation: 1603 on Windows; Wine's msiexec reports a failed
# custom action as 1627 (ERROR_FUNCTION_FAILED), and an exit status keeps
# the low 8 bits of either (67, 91).
failed() { [ "$1" -eq 1603 ] || [ "$1" -eq 1627 ] || [ "$1" -eq 67 ] || [ "$1" -eq 91 ]; }
value() {  # value <name>: the configuration value's data in the 64-bit view
  wine reg query "$config_key" /v "$1" /reg:64 2>/dev/null | tr -d '\r' |
    awk -v n="$1" '$1 == n { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'
}
registrations() {  # how many providers the stand-in holds
  wine reg query "$stand_in_key" /reg:64 2>/dev/null | tr -d '\r' | grep -c 'REG_SZ'
}
msi_w=$(winpath "$msi"); older_w=$(winpath "$older")
wine reg delete "$config_key" /f /reg:64 >/dev/null 2>&1

# Wine's own tapi32 refuses: the installation says so and leaves nothing.
unset WINEDLLOVERRIDES
msiexec /i "$msi_w" /qn 'LINES=Front desk,COM3,21'
check "a refused registration fails the installation (1603)" failed "$rc"
check "... and no provider stays in System32" test ! -e "$system32/ZervalisK2.tsp"

cp "$stand_in" "$system32/tapi32.dll"
export WINEDLLOVERRIDES="tapi32=n"
wine reg delete "$stand_in_key" /f /reg:64 >/dev/null 2>&1
# The lines written before the refused registration stay (the next attempt
# writes them again); start without them.
wine reg delete "$config_key" /f /reg:64 >/dev/null 2>&1

# A bad value: 1603, nothing installed, no key written, and the log of the
# installation says what was refused (the check action's error message).
log="$WINEPREFIX/drive_c/zk2-msi.log"
while IFS='|' read -r property reason; do
  rm -f "$log"
  msiexec /i "$msi_w" /qn /l*v 'C:\zk2-msi.log' "$property"
  check "$property fails the installation (1603)" failed "$rc"
  check "... and installs no provider" test ! -e "$system32/ZervalisK2.tsp"
  check "... and writes no lines" test -z "$(value NumLines)"
  check "... and the log says: $reason" grep -qF "$reason" "$log"
done <<'CASES'
LINES=Front desk,COM0,21|ZervalisK2: LINES: line 0 (Front desk,COM0,21): port 'COM0' is not a COM port
LINES=Front desk,COM3,21;Fax,COM4,22,9600,8N3|LINES: line 1 (Fax,COM4,22,9600,8N3): format must be one of:
LINES=Front desk,COM3|LINES: line 0 (Front desk,COM3): a line is name,port,number[,baud rate,format,suffix]
TRACE=two|TRACE=two is no trace level
CASES
rm -f "$log"

msiexec /i "$older_w" /qn 'LINES=Front desk,COM3,21;Fax,COM12,22,19200,7E2,5' TRACE=2
check "the installation with LINES and TRACE succeeds" test "$rc" -eq 0
check "the 64-bit provider is in System32" cmp -s "$tsp64" "$system32/ZervalisK2.tsp"
check "the 32-bit provider is in SysWOW64" cmp -s "$tsp32" "$syswow64/ZervalisK2.tsp"
check "NumLines is 2" test "$(value NumLines)" = 0x2
check "Line0 is the first value" test "$(value Line0)" = "Front desk,COM3,21,,,"
check "Line1 is the second value" test "$(value Line1)" = "Fax,COM12,22,19200,7E2,5"
check "Trace is 2" test "$(value Trace)" = 0x2
check "the provider is registered once" test "$(registrations)" -eq 1
# Run by hand, zk2-register refuses a bad value by itself (exit code 4)
# and leaves the lines as they are.
wine "$WINEPREFIX/drive_c/Program Files/Zervalis K2i/zk2-register.exe" configure 'Lab,COM3,2x' '' >/dev/null 2>&1
check "zk2-register configure refuses a number with a letter (4)" test "$?" -eq 4
check "... and keeps the lines" test "$(value Line0)" = "Front desk,COM3,21,,,"

# The newer package replaces the older one; the desk keeps its lines and
# its registration.
msiexec /i "$msi_w" /qn
check "the upgrade succeeds" test "$rc" -eq 0
check "the upgrade keeps the lines" test "$(value Line1)" = "Fax,COM12,22,19200,7E2,5"
check "the upgrade keeps the registration" test "$(registrations)" -eq 1
check "the provider is still in System32" cmp -s "$tsp64" "$system32/ZervalisK2.tsp"
check "one product is installed" test "$(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s /reg:64 2>/dev/null | grep -c 'Zervalis K2i telephony service provider')" -eq 1

# A line name outside ASCII reaches the configuration as it was given,
# whatever the desk's ANSI code page ("reg export" writes UTF-16).
wine "$WINEPREFIX/drive_c/Program Files/Zervalis K2i/zk2-register.exe" configure 'Büro,COM5,23' '' >/dev/null 2>&1
check "zk2-register configure takes a name outside ASCII" test "$?" -eq 0
wine reg export "$config_key" 'C:\desk.reg' /reg:64 /y >/dev/null 2>&1
check "... and stores it as given" grep -q '"Line0"="Büro,COM5,23' \
  <(iconv -f UTF-16 -t UTF-8 "$WINEPREFIX/drive_c/desk.reg")

msiexec /x "$msi_w" /qn
check "the uninstallation succeeds" test "$rc" -eq 0
check "the provider is removed from System32" test ! -e "$system32/ZervalisK2.tsp"
check "the provider is removed from SysWOW64" test ! -e "$syswow64/ZervalisK2.tsp"
check "the registration is removed" test "$(registrations)" -eq 0

# An upgrade while the telephony service holds the provider (opened as a
# loaded library is: it may be renamed, not overwritten).
msiexec /i "$older_w" /qn
fifo="$(mktemp -u)"; mkfifo "$fifo"
wine "$holder" 'C:\windows\system32\ZervalisK2.tsp' <"$fifo" >"$fifo.out" 2>&1 &
exec 7>"$fifo"
for _ in $(seq 50); do grep -q held "$fifo.out" 2>/dev/null && break; sleep 0.2; done
check "the provider is held" grep -q held "$fifo.out"
# (wineserver -w would wait for the holder too)
wine msiexec /i "$msi_w" /qn >/dev/null 2>&1
rc=$?
echo "msiexec /i exit code $rc"
check "an upgrade over a held provider does not fail (0 or 3010)" test "$rc" -eq 0 -o "$rc" -eq 3010
check "... and the held provider stays in place" cmp -s "$tsp64" "$system32/ZervalisK2.tsp"
exec 7>&-
wait
wineserver -w
rm -f "$fifo" "$fifo.out"
msiexec /x "$msi_w" /qn

rm -f "$system32/tapi32.dll"
[ "$failures" -eq 0 ] && echo PASSED || echo "FAILED: $failures check(s)"
exit "$failures"
