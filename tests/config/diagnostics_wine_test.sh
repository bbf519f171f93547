#!/usr/bin/env bash
# Runs the diagnostics program under Wine with its eventlog channel on and
# checks that the event source was opened by name and that ReportEventW was
# called with it: once as an error (port open failed, event 200 in category
# 2), once as information (connection restored, event 302 in category 3) and
# once as a warning (a request the telephone did not answer, event 303 in
# category 3), and the provider's start as information (event 400 in
# category 4).
set -u
program="$1"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
WINEDEBUG=+eventlog wine "$program" >"$log.out" 2>"$log"
status=$?
cat "$log.out"; rm -f "$log.out"
grep -iE 'EventSource|ReportEvent' "$log"
[ "$status" = 0 ] || exit "$status"
fail=0
grep -q 'RegisterEventSourceW.*L"ZervalisK2"' "$log" || { echo "FAILED: no RegisterEventSourceW for ZervalisK2"; fail=1; }
grep -qi 'ReportEventW.*0x0001, *0x0002, *0xc00000c8' "$log" || { echo "FAILED: no error report 0xc00000c8 in category 2"; fail=1; }
grep -qi 'ReportEventW.*0x0004, *0x0003, *0x4000012e' "$log" || { echo "FAILED: no information report 0x4000012e in category 3"; fail=1; }
grep -qi 'ReportEventW.*0x0002, *0x0003, *0x8000012f' "$log" || { echo "FAILED: no warning report 0x8000012f in category 3"; fail=1; }
grep -qi 'ReportEventW.*0x0004, *0x0004, *0x40000190' "$log" || { echo "FAILED: no information report 0x40000190 in category 4"; fail=1; }
exit "$fail"
