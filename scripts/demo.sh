#!/usr/bin/env bash
# The demonstration: installs only what it needs (a C++ compiler, CMake,
# CLI11 and libedit), builds the native provider, the TAPI host console and the
# telephone simulator, and plays the demonstration: the host console loads
# the provider as the Windows telephony service would, the telephone
# simulator plays a Zervalis K2i on a pseudo-terminal behind COM1, and every
# TAPI message is printed as it happens — an incoming call with the caller's
# name, answered; an outgoing call, answered and hung up.
#
# At a terminal the console then takes commands (help lists them, quit
# ends). Extra arguments go to zk2-host, e.g. scripts/demo.sh --no-pacing.
# The build tree is build/demo (ZK2_BUILD_ROOT=<dir> puts it elsewhere): the
# native build without the tests, fuzzers, benchmarks and the installer.
# ZK2_JOBS=<n> limits the parallel compilers (default: one per CPU).
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
scripts/install-deps.sh build-essential cmake libcli11-dev libedit-dev
jobs="${ZK2_JOBS:-$(nproc 2>/dev/null || echo 2)}"
root="${ZK2_BUILD_ROOT:-build}"
case "$root" in /*) ;; *) root="$PWD/$root" ;; esac
build="$root/demo"
log="$build/demo-build.log"
mkdir -p "$build"

# Shows the build's progress (on one line at a terminal); the whole output
# goes to the log.
progress() {
  local line shown=-1
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    [[ $line =~ ^\[\ *([0-9]+)%\] ]] || continue
    local percent=${BASH_REMATCH[1]}
    if [ -t 1 ]; then
      printf '\r   %3s%% built' "$percent"
    elif [ $((percent / 20)) -gt $((shown / 20)) ]; then
      printf '   %3s%% built\n' "$percent"
      shown=$percent
    fi
  done
  [ -t 1 ] && printf '\n'
  return 0
}

echo "== building the provider, the host console and the telephone simulator ($build)"
: >"$log"
failed() {
  tail -n 30 "$log" >&2
  echo "demo: the build failed; the whole output is in $log" >&2
  exit 1
}
cmake --preset native -B "$build" -DZK2_SKIP_DIRS="tests;fuzz;bench;installer" >>"$log" 2>&1 || failed
# This tree holds only the provider, the console and the simulator.
cmake --build "$build" -j"$jobs" 2>&1 | progress || failed
echo "== ready after $((SECONDS - started)) s"

args=(--demo)
[ -t 0 ] || args+=(--batch)
status=0
"$build/tools/host_console/zk2-host" "${args[@]}" "$@" || status=$?

cat <<EOT

== To start them again (from $PWD):
   scripts/zk2-host --demo          this demonstration
   scripts/zk2-host --simulate      the console on a simulated telephone (help lists the commands)
   scripts/zk2-host --help          every option (--tty /dev/ttyUSB0 for a real telephone)
   scripts/zk2-phone-sim            the telephone simulator on its own pseudo-terminal
   The programs themselves: $build/tools/host_console/zk2-host
                            $build/tools/simulator/zk2-phone-sim
EOT
exit "$status"
