#!/usr/bin/env bash
# The main job: installs what is needed, builds the native provider and the
# TAPI host console, and plays the demonstration: the host console loads the
# provider as the Windows telephony service would, the telephone simulator
# plays a Zervalis K2i on a pseudo-terminal mapped to COM1, and every TAPI
# message is printed as it happens — an incoming call with the caller's
# name, answered; an outgoing call, answered and hung up.
#
# At a terminal the console then takes commands (help lists them, quit
# ends). Extra arguments go to zk2-host, e.g. scripts/demo.sh --no-pacing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
root="${ZK2_BUILD_ROOT:-build}"
case "$root" in /*) ;; *) root="$PWD/$root" ;; esac

echo "== building the native provider and the host console (build/native) ..."
cmake --preset native -B "$root/native" >/dev/null
cmake --build "$root/native" --target ZervalisK2 zk2-host -j"$jobs" >/dev/null

args=(--demo)
[ -t 0 ] || args+=(--batch)
exec "$root/native/tools/host_console/zk2-host" "${args[@]}" "$@"
