#!/usr/bin/env bash
# The installer under Wine, as users run it: on a 64-bit prefix (Wine with
# its 32-bit part is a 64-bit Windows with WoW64) a silent installation puts
# the 64-bit provider (PE32+) into the real System32 for the telephony
# service and the 32-bit one (PE32) into SysWOW64 for 32-bit applications; on
# a 32-bit prefix (WINEARCH=win32) it puts the 32-bit provider into System32.
# A program folder outside Program Files and Windows is warned of (exit code
# bit 4).
# It writes the uninstaller and its entry in the list of installed programs,
# in the registry view Windows shows (the 64-bit one on 64-bit Windows); a
# second one replaces the file, also while the provider and the one an
# earlier update renamed (.old) are still loaded; the silent uninstallation
# removes them again.
# Registration with TAPI is checked as far as Wine's tapi32 implements it:
# where lineAddProvider / lineGetProviderList are stubs that fail, the
# installer must say so through its exit code (2), and the file must be
# placed or removed all the same.
#
#   installer_wine_test.sh <ZervalisK2-setup.exe> <the same as a 64-bit program>
#                          <64-bit ZervalisK2.tsp> <32-bit ZervalisK2.tsp> <file_holder.exe>
#
# Run through scripts/wine-run.sh, which provides WINEPREFIX (and WINEARCH
# for a new 32-bit prefix).
set -u
setup="$1"; setup_amd64="$2"; tsp64="$3"; tsp32="$4"; holder="$5"
: "${WINEPREFIX:?run through scripts/wine-run.sh}"

if [ -d "$WINEPREFIX/drive_c/windows/syswow64" ]; then
  bits=64 tsp="$tsp64" view=/reg:64
else
  bits=32 tsp="$tsp32" view=/reg:32
fi
echo "a $bits-bit Windows"
# The installer to ship is a 32-bit program; Wine without its 32-bit part
# runs only the 64-bit build of the same script.
if [ ! -x /usr/lib/wine/wine ]; then
  if [ "$bits" = 32 ]; then
    echo "SKIPPED: a 32-bit prefix needs Wine's 32-bit part (apt-get install wine32:i386)"
    exit 77
  fi
  echo "no 32-bit Wine: testing the 64-bit build of the installer"
  setup="$setup_amd64"
fi

failures=0
check() {  # check <description> <command...>
  local what="$1"; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

# A program folder named with /D and without spaces: the uninstaller's _?=
# takes no quotes, and wine would quote a path with spaces.
system32="$WINEPREFIX/drive_c/windows/system32"
instdir='C:\ZervalisK2-test'
unixdir="$WINEPREFIX/drive_c/ZervalisK2-test"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZervalisK2'
eventlog_key='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\ZervalisK2'
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# Where tapi32 only pretends, it says so on Wine's debug channel.
tapi_stub() {  # tapi_stub <function name>
  grep -q "fixme:tapi:$1.*stub" "$log"
}

# The result of registering: 0 when Wine's tapi32 registered the provider,
# 2 when it refused and its function is a stub.
registration_reported() {  # registration_reported <exit code> <tapi32 function>
  local r=$(( $1 & ~4 ))
  [ "$r" -eq 0 ] || { [ "$r" -eq 2 ] && tapi_stub "$2"; }
}

# The kind of a PE file: PE32 or PE32+ (the optional header's magic).
pe_kind() {  # pe_kind <file>
  local offset magic
  offset=$(od -An -t u4 -j 60 -N 4 "$1" 2>/dev/null | tr -d ' ')
  [ -n "$offset" ] || { echo none; return; }
  magic=$(od -An -t x2 -j $((offset + 24)) -N 2 "$1" | tr -d ' ' | sed 's/^0*//')
  case "$magic" in 10b) echo PE32 ;; 20b) echo PE32+ ;; *) echo "unknown ($magic)" ;; esac
}
syswow64="$WINEPREFIX/drive_c/windows/syswow64"


# Runs a Windows program to its end, with tapi32's notes in the log; rc
# is its exit code.
run_logged() {  # run_logged <what> <program> <argument>...
  local what=$1
  shift
  WINEDEBUG=fixme+tapi wine "$@" >"$log" 2>&1
  rc=$?
  # The programs it started end too; while the library holder runs, the
  # server stays and the installer's own wait has to do.
  [ -n "${holder_pid:-}" ] || wineserver -w
  echo "$what exit code $rc"
}

# A program folder below Windows (no spaces, for _?= below) is not warned of.
safedir='C:\windows\ZervalisK2-safe'
rm -f "$system32/ZervalisK2.tsp" "$syswow64/ZervalisK2.tsp"
run_logged "installer into a folder below Windows" "$setup" /S "/D=$safedir"
check "a folder below Windows is not warned of" test $((rc & 4)) -eq 0
rm -rf "$WINEPREFIX/drive_c/windows/ZervalisK2-safe"

rm -f "$system32/ZervalisK2.tsp" "$syswow64/ZervalisK2.tsp"
run_logged installer "$setup" /S "/D=$instdir"
check "installation reports TAPI's registration" registration_reported "$rc" lineAddProvider
check "a program folder outside Program Files is warned of" test $((rc & 4)) -ne 0
check "the $bits-bit provider is in System32" cmp -s "$tsp" "$system32/ZervalisK2.tsp"
if [ "$bits" = 64 ]; then
  check "System32 holds a PE32+" test "$(pe_kind "$system32/ZervalisK2.tsp")" = PE32+
  check "the 32-bit provider is in SysWOW64" cmp -s "$tsp32" "$syswow64/ZervalisK2.tsp"
  check "SysWOW64 holds a PE32" test "$(pe_kind "$syswow64/ZervalisK2.tsp")" = PE32
else
  check "System32 holds a PE32" test "$(pe_kind "$system32/ZervalisK2.tsp")" = PE32
fi
check "the uninstaller is written" test -f "$unixdir/uninstall.exe"
check "zk2-register is installed" test -f "$unixdir/zk2-register.exe"
listed() {  # listed: the entry is in the view Windows shows, naming the uninstaller
  wine reg query "$uninstall_key" /v QuietUninstallString "$view" 2>/dev/null |
    grep -qiF 'ZervalisK2-test\uninstall.exe" /S'
}
check "listed among installed programs" listed
check "the event log source is registered" bash -c "wine reg query '$eventlog_key' /v EventMessageFile $view 2>/dev/null | grep -qiF 'System32\ZervalisK2.tsp' && wine reg query '$eventlog_key' /v TypesSupported $view 2>/dev/null | grep -qi '0x7'"

# Installing over an installation (an update) replaces the file in place.
printf 'older build' >"$system32/ZervalisK2.tsp"
run_logged "second installer" "$setup" /S "/D=$instdir"
check "the update reports TAPI's registration" registration_reported "$rc" lineAddProvider
check "the update replaces the provider" cmp -s "$tsp" "$system32/ZervalisK2.tsp"

# An update while the telephony service still has the provider loaded, and
# the one renamed by an earlier update (.old) too: files that can be renamed
# but neither overwritten nor deleted (held, and read-only). The
# installation must go on all the same and put the new file in place.
cp "$system32/ZervalisK2.tsp" "$system32/ZervalisK2.tsp.old"
chmod a-w "$system32/ZervalisK2.tsp" "$system32/ZervalisK2.tsp.old"
coproc HOLDER { exec wine "$holder" 'C:\windows\system32\ZervalisK2.tsp' 'C:\windows\system32\ZervalisK2.tsp.old'; }
holder_pid=$HOLDER_PID
answer=
read -r -t 60 -u "${HOLDER[0]}" answer
if [ "${answer%$'\r'}" = held ]; then
  run_logged "installer over loaded providers" "$setup" /S "/D=$instdir"
  check "the update over loaded providers reports TAPI's registration" registration_reported "$rc" lineAddProvider
  check "the update over loaded providers puts the new provider in place" cmp -s "$tsp" "$system32/ZervalisK2.tsp"
else
  echo "file holder: $answer"
  check "the file holder holds the providers" false
fi
kill "$holder_pid" 2>/dev/null
wait "$holder_pid" 2>/dev/null
chmod -f u+w "$system32"/ZervalisK2.tsp* "$system32"/ns*.tmp
holder_pid=
wineserver -w

# _?= runs the uninstaller in place (not from a copy it starts and leaves),
# so that its exit code is the uninstallation's.
run_logged uninstaller "$unixdir/uninstall.exe" /S "_?=$instdir"
check "uninstallation reports TAPI's removal" registration_reported "$rc" lineGetProviderList
check "the provider is removed from System32" test ! -e "$system32/ZervalisK2.tsp"
check "no provider is left in SysWOW64" test ! -e "$syswow64/ZervalisK2.tsp"
check "zk2-register is removed" test ! -e "$unixdir/zk2-register.exe"
check "no longer listed among installed programs" bash -c "! wine reg query '$uninstall_key' $view >/dev/null 2>&1"
check "the event log source is removed" bash -c "! wine reg query '$eventlog_key' $view >/dev/null 2>&1"
rm -f "$system32"/ZervalisK2.tsp.old "$system32"/ns*.tmp "$syswow64"/ZervalisK2.tsp.old
rm -rf "$unixdir"

[ "$failures" -eq 0 ] && echo PASSED || echo "FAILED: $failures check(s)"
exit "$failures"
