#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UBSan) and
# runs each one for a fixed time, starting from its seed corpus in
# fuzz/corpus/<target>/.
#
#   scripts/fuzz.sh [seconds-per-target] [target...]
#
# Default 20 s per target; a longer run is the same command with a bigger
# number (scripts/fuzz.sh 3600); 0 replays the seed corpus once without
# exploring (a repeatable regression run). Targets: link_stream tapi_struct
# line_settings registry_file (default: all).
#
# The build tree is build/fuzz (ZK2_BUILD_ROOT=dir puts it in dir/fuzz).
# Inputs the fuzzer finds go to build/fuzz/corpus/<target>/ (the committed
# seeds are never touched); a failing input is written to
# build/fuzz/findings/<target>-crash-*, and is replayed with
#   build/fuzz/fuzz/zk2_fuzz_<target> <file>
# Prints one summary line "N passed, N failed" and exits non-zero when the
# build or a target failed.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-20}"
shift $(( $# > 0 ? 1 : 0 ))
case "$seconds" in ''|*[!0-9]*) echo "usage: $0 [seconds-per-target] [target...]" >&2; exit 2 ;; esac
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(link_stream tapi_struct line_settings registry_file)

root="${ZK2_BUILD_ROOT:-build}"
case "$root" in /*) ;; *) root="$PWD/$root" ;; esac
dir="$root/fuzz"
jobs=$(nproc 2>/dev/null || echo 2)

for tool in clang-14 clang++-14; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is missing (Debian packages clang-14 and libclang-rt-14-dev)" >&2
    echo "0 passed, 1 failed"
    exit 1
  fi
done

echo "=== build fuzz targets"
if ! cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
       -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
       -DZK2_FUZZ=ON -DZK2_SANITIZE=address -DZK2_SKIP_DIRS="tests;bench;installer" >/dev/null ||
   ! cmake --build "$dir" -j"$jobs" --target "${targets[@]/#/zk2_fuzz_}"; then
  echo "=== build fuzz targets FAILED"
  echo "0 passed, 1 failed"
  exit 1
fi

passed=0
failed=0
report=()
mkdir -p "$dir/findings"
for target in "${targets[@]}"; do
  if [ "$seconds" -eq 0 ]; then
    echo "=== fuzz $target: seed corpus replayed once"
  else
    echo "=== fuzz $target for ${seconds}s from its seed corpus"
  fi
  work="$dir/corpus/$target"
  mkdir -p "$work"
  if [ "$seconds" -eq 0 ]; then
    limit=(-runs=0)   # replay the seed corpus once, explore nothing
  else
    limit=(-max_total_time="$seconds")
  fi
  options=("${limit[@]}" -timeout=10 -rss_limit_mb=2048 -max_len=4096
           -print_final_stats=1 -artifact_prefix="$dir/findings/$target-")
  case "$target" in
    tapi_struct) dict=fuzz/dict/link_stream.dict ;;
    *) dict="fuzz/dict/$target.dict" ;;
  esac
  [ -f "$dict" ] && options+=(-dict="$dict")
  log="$dir/findings/$target.log"
  if "$dir/fuzz/zk2_fuzz_$target" "${options[@]}" "$work" "fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    report+=("$target: passed (${runs:-?} inputs)")
    passed=$((passed + 1))
  else
    grep -E '^(fuzz check failed|==[0-9]+==ERROR|SUMMARY)|Test unit written' "$log" | head -5
    report+=("$target: FAILED (log: $log)")
    failed=$((failed + 1))
  fi
done

echo
printf '  %s\n' "${report[@]}"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
