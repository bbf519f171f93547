#!/usr/bin/env bash
# The benchmark command: builds the benchmark programs of the native
# (RelWithDebInfo) preset and prints one figure per line, "name value", with
# the machine on a first comment line:
#
#   assembly_msgs_per_s, parser_msgs_per_s, link_line_msgs_per_s
#       the telephone's messages digested per second: cut into lines; parsed
#       into link events; all the way to TAPI messages through a line
#       (link_line_bytewise_: handed over one byte per read)
#   serial_9600_msgs_per_s    what a 9600 baud line carries of the same messages
#   event_latency_p50_us/_p99_us    the CR that ends the telephone's message
#                                   -> LINE_CALLSTATE
#   command_latency_p50_us/_p99_us  the moment "AT$CAL..." could be written (the
#                                   request, or 100 ms after the telephone's last
#                                   byte when later) -> its first byte at the
#                                   telephone (goals <= 1000, <= 5000)
#   command_round_trip_p50_us       lineMakeCall -> its completion ("USE<r>")
#   command_round_trip_vs_floor_p50/_p99  the same divided by its floor, 100 ms
#                                   and 1.04 ms per byte of command and answer
#   idle_ctxt_switches_per_s  the provider's threads, lines open, telephones silent
#   memory_per_line_kib       resident memory an open line adds
#   scale_...                 the same with 32 lines on 32 telephones in one process
#   scale_..._vs_one_line     the 32-line figure divided by the one-line figure
#   wine64_..., wine32_...    event and command latency of the x64 and the x86
#                             DLL under Wine, through the Windows host console
#                             (its pipe and JSON included); where Wine and the
#                             win64/win32 builds are present
#
# and, from the product library loaded by path with two lines on two
# telephones paced at 9600 baud (zk2-bench-requests), each with its goal
# and whether it is met after a "#":
#   request_return_p99_us     lineAnswer/lineDrop/lineMakeCall/lineCloseCall
#                             return time, telephone chatty (goal <= 1000)
#   request_return_quiet_p99_us   the same with the quiet telephone
#   query_stall_max_us        the longest lineGetCallStatus/lineGetCallInfo/
#                             lineGetLineDevStatus on either line from another
#                             thread while requests are in flight (goal <= 5000)
#   quiet_rule_violations_requests  commands either telephone received less
#                             than 100 ms after its own last byte (goal 0)
#   event_after_return_p99_us a call offered right after a release that makes
#                             the provider send "AT$RET": its line's CR ->
#                             LINE_CALLSTATE (goal <= 1000)
#
# and, from the provider with 10 lines on 10 telephones that each start
# talking at a random instant near 100 ms after their own last byte
# (zk2-bench-quiet), until they have received 1,000 commands:
#   quiet_rule_violations     commands the provider wrote although its
#                             reader had taken bytes after the writer's last
#                             look at the wire (goal 0);
#                             quiet_rule_crossings_at_telephone (commands
#                             received while the telephone was sending or less
#                             than 100 ms after its last byte: the port's own
#                             latency), quiet_rule_commands, _min_gap_us,
#                             _failed_requests beside it
#
# and (zk2-bench-lifecycle, the longest of three rounds):
#   provider_init_128_lines_ms  TSPI_providerInit, 128 lines configured (goal <= 5)
#   shutdown_32_lines_ms        TSPI_providerShutdown with 32 lines open on 32
#                               telephones (goal <= 400)
#
# and, from the product library with one line whose telephone is unplugged
# and plugged in again (zk2-bench-replug), a cycle at each point of the
# provider's once-a-second attempts to open the port again:
#   replug_recovery_ms        plug -> the line reports INSERVICE again, the
#                             longest cycle (goal <= 1500)
#   replug_recovery_p50_ms    the same, the median
#   unplug_detected_ms        unplug -> the line no longer reports INSERVICE
#
#   scripts/bench.sh            # full counts, about three minutes
#   scripts/bench.sh --quick    # small counts, under a minute
#
# ZK2_BUILD_ROOT=dir builds in dir/native instead of build/native. The
# benchmark tables of Google Benchmark go to standard error.
set -euo pipefail
cd "$(dirname "$0")/.."

events=200 calls=60 idle=3000 min_time=0.5
cycles=6 released=10 storms=1 replugs=8 commands=1000 rounds=3
if [ "${1:-}" = --quick ]; then
  events=20 calls=5 idle=1000 min_time=0.05
  cycles=2 released=3 storms=1 replugs=2 commands=100 rounds=1
fi

scripts/install-deps.sh >&2
root="${ZK2_BUILD_ROOT:-build}"
case "$root" in /*) ;; *) root="$PWD/$root" ;; esac
dir="$root/native"
cmake --preset native -B "$dir" >/dev/null
cmake --build "$dir" --target zk2-bench-link zk2-bench-e2e zk2-bench-requests zk2-bench-replug \
  zk2-bench-quiet zk2-bench-lifecycle wine_scenario_runner zk2_pty_shim -j4 >&2

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
echo "# ${cpu:-unknown CPU}, $(nproc) CPUs, $(uname -sr)"

# Each figure that has a goal with it and whether it is met, after a "#".
goals() {
  awk 'BEGIN { most["command_latency_p50_us"] = 1000; most["command_latency_p99_us"] = 5000
               most["request_return_p99_us"] = 1000; most["query_stall_max_us"] = 5000
               most["quiet_rule_violations_requests"] = 0; most["event_after_return_p99_us"] = 1000
               most["replug_recovery_ms"] = 1500; most["quiet_rule_violations"] = 0
               most["provider_init_128_lines_ms"] = 5; most["shutdown_32_lines_ms"] = 400 }
       $1 in most { printf "%s %s  # %s (<= %s)\n", $1, $2,
                           ($2 <= most[$1] ? "goal met" : "goal missed"), most[$1]; fflush(); next }
       { print; fflush() }'
}

figures=$(mktemp)
trap 'rm -f "$figures"' EXIT
{
  "$dir/bench/zk2-bench-link" --benchmark_min_time="$min_time"
  "$dir/bench/zk2-bench-e2e" --lines 1 --events "$events" --calls "$calls" --idle-ms "$idle"
  "$dir/bench/zk2-bench-e2e" --lines 32 --events "$events" --calls "$calls" --idle-ms "$idle"
  "$dir/bench/zk2-bench-requests" --cycles "$cycles" --events "$released" --storm-calls "$storms"
  "$dir/bench/zk2-bench-quiet" --lines 10 --commands "$commands"
  "$dir/bench/zk2-bench-lifecycle" --rounds "$rounds" --init-lines 128 --shutdown-lines 32
  "$dir/bench/zk2-bench-replug" --cycles "$replugs"
} | goals | tee "$figures"

# The Windows DLLs under Wine, each in a prefix of its own.
for bits in 64 32; do
  win="$root/win$bits"
  if ! command -v wine >/dev/null 2>&1 || [ ! -f "$win/provider/ZervalisK2.tsp" ]; then
    echo "# wine$bits: no Wine or no win$bits build (scripts/test.sh builds it)"
    continue
  fi
  WINEPREFIX="$dir/wineprefix-bench$bits" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= \
    "$dir/tests/e2e/wine_scenario_runner" --bits "$bits" --bench "$calls" \
      --host "$win/tools/host_console/zk2-host.exe" --library "$win/provider/ZervalisK2.tsp" \
      --shim "$dir/tests/wine/pty_shim/\$LIB/libzk2_pty_shim.so" | grep -E '^wine[0-9]+_' || true
done

# How the 32-line figures compare with those of one line.
awk '{ value[$1] = $2 }
     END {
       split("event_latency_p50_us event_latency_p99_us command_latency_p50_us command_latency_p99_us memory_per_line_kib", names, " ")
       for (i in names) {
         one = value[names[i]]; many = value["scale_" names[i]]
         if (one > 0 && many != "") printf "scale_%s_vs_one_line %.2f\n", names[i], many / one
       }
     }' "$figures" | sort
