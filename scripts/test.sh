#!/usr/bin/env bash
# The test command: installs what is needed, configures and builds the four
# builds (win64, native, asan, tsan) and runs every test of each with ctest.
# Prints one summary line "N passed, N failed" and exits non-zero when a
# build or a test failed.
#
# Build trees are build/<preset> (ZK2_BUILD_ROOT=dir puts them in dir/<preset>).
#
# The win64 build comes first: some native tests drive its artefacts under
# Wine. Under the sanitizer builds the Wine-driven tests (label "wine") are
# left out: they exercise the Windows DLL, which the sanitizers do not see.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh || { echo "0 passed, 1 failed"; exit 1; }

jobs=$(nproc 2>/dev/null || echo 2)
root="${ZK2_BUILD_ROOT:-build}"
case "$root" in /*) ;; *) root="$PWD/$root" ;; esac
presets=(win64 native asan tsan)
passed=0
failed=0
report=()

for preset in "${presets[@]}"; do
  echo "=== build $preset"
  start=$SECONDS
  config=(-B "$root/$preset")
  [ "$preset" = win64 ] || config+=(-DZK2_WIN64_DIR="$root/win64")
  if ! cmake --preset "$preset" "${config[@]}" >/dev/null || ! cmake --build "$root/$preset" -j"$jobs"; then
    echo "=== build $preset FAILED"
    report+=("$preset: build failed")
    failed=$((failed + 1))
  fi
  echo "=== build $preset took $((SECONDS - start)) s"
done

for preset in "${presets[@]}"; do
  [ -f "$root/$preset/CTestTestfile.cmake" ] || continue
  echo "=== test $preset"
  start=$SECONDS
  extra=()
  case "$preset" in asan|tsan) extra=(-LE wine) ;; esac
  log=$(mktemp)
  ctest --test-dir "$root/$preset" -j"$jobs" --timeout 300 --output-on-failure "${extra[@]}" 2>&1 | tee "$log"
  summary=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
  if [ -n "$summary" ]; then
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
    bad=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$summary")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
    report+=("$preset: $((total - bad)) passed, $bad failed")
  elif grep -q 'No tests were found' "$log"; then
    report+=("$preset: no tests")
  else
    report+=("$preset: ctest did not finish")
    failed=$((failed + 1))
  fi
  rm -f "$log"
  echo "=== test $preset took $((SECONDS - start)) s"
done

echo
printf '  %s\n' "${report[@]}"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
