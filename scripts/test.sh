#!/usr/bin/env bash
# The test command: installs what is needed, configures and builds the
# Windows builds (win32, win64 with the installer) and the sanitizer builds
# (asan, tsan), and runs the tests of each with ctest. Prints one summary
# line "N passed, N failed" and exits non-zero when a build or a test failed.
#
# Build trees are build/<preset> (ZK2_BUILD_ROOT=dir puts them in dir/<preset>).
#
# - win32 comes first: the installer of the win64 build holds its DLL. Its
#   tests are the export and import checks and every test under Wine, which
#   runs the 32-bit programs in a 64-bit prefix (WoW64) as a 64-bit Windows
#   does (scripts/install-deps.sh installs Wine's 32-bit part; without it
#   they skip).
# - win64: the product, the installer, and every test under Wine.
# - asan (AddressSanitizer + UBSan) runs every native test, among them the
#   end-to-end runner that drives the win64 and the win32 artefacts under
#   Wine through every scenario (label "wine"): plain native code, which ASan
#   sees like any other.
# - tsan runs every native test except those driving Wine (-LE wine): they
#   add nothing ThreadSanitizer could see and cost minutes.
# - native: only what valgrind watches (open/call/close cycles through the
#   native library: zero definite leaks); asan runs every other native test.
# - style and layers: clang-format --dry-run --Werror over every source file and
#   scripts/check-layers.py (no include of a folder above the including one).
# - fuzz: every target starts from its seed corpus and explores for a short
#   fixed time (scripts/fuzz.sh; ZK2_FUZZ_SECONDS per target, default 10).
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

scripts/install-deps.sh || { echo "0 passed, 1 failed"; exit 1; }

jobs=$(nproc 2>/dev/null || echo 2)
root="${ZK2_BUILD_ROOT:-build}"
case "$root" in /*) ;; *) root="$PWD/$root" ;; esac
presets=(win32 win64 asan tsan)
passed=0
failed=0
skipped=0
report=()
begin=$SECONDS

configure_args() {  # configure_args <preset>: extra cmake arguments
  case "$1" in
    win64) echo "-DZK2_WIN32_DIR=$root/win32" ;;
    asan|tsan) echo "-DZK2_WIN64_DIR=$root/win64 -DZK2_WIN32_DIR=$root/win32" ;;
  esac
}

ctest_args() {  # ctest_args <preset>: which tests run
  case "$1" in
    tsan) echo "-LE wine" ;;
  esac
}

# The house rules that need no build: every source file in the house style
# (.clang-format) and no folder including a header of a folder above it.
echo "=== style and layers"
start=$SECONDS
if clang-format --dry-run --Werror $(git ls-files '*.cpp' '*.h' '*.c' | grep -v '^fuzz/corpus/') &&
   scripts/check-layers.py .; then
  passed=$((passed + 1)); report+=("style and layers: passed ($((SECONDS - start)) s)")
else
  failed=$((failed + 1)); report+=("style and layers: FAILED (see above; clang-format -i fixes the style)")
fi

for preset in "${presets[@]}"; do
  echo "=== build $preset"
  start=$SECONDS
  # shellcheck disable=SC2046
  if ! cmake --preset "$preset" -B "$root/$preset" $(configure_args "$preset") >/dev/null ||
     ! cmake --build "$root/$preset" -j"$jobs"; then
    echo "=== build $preset FAILED"
    report+=("$preset: build failed")
    failed=$((failed + 1))
  fi
  echo "=== build $preset took $((SECONDS - start)) s"
done

log=$(mktemp)
trap 'rm -f "$log"' EXIT

# run_ctest <stage> <ctest arguments...>: runs ctest and adds its tests to the
# counts. ctest counts a skipped test (exit code 77: a tool is missing) as
# passed; here it counts as skipped. A stage that finds no tests has lost
# them and fails.
run_ctest() {
  local stage=$1 summary total bad skip
  shift
  ctest --timeout 300 --output-on-failure "$@" 2>&1 | tee "$log"
  summary=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
  if [ -n "$summary" ]; then
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
    bad=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$summary")
    skip=$(grep -cE 'Test +#[0-9]+: .*\*\*\*Skipped' "$log")
    passed=$((passed + total - bad - skip))
    failed=$((failed + bad))
    skipped=$((skipped + skip))
    report+=("$stage: $((total - bad - skip)) passed, $bad failed, $skip skipped ($((SECONDS - start)) s)")
  elif grep -q 'No tests were found' "$log"; then
    report+=("$stage: no tests")
    failed=$((failed + 1))
  else
    report+=("$stage: ctest did not finish")
    failed=$((failed + 1))
  fi
}

for preset in "${presets[@]}"; do
  [ -f "$root/$preset/CTestTestfile.cmake" ] || continue
  echo "=== test $preset"
  start=$SECONDS
  # shellcheck disable=SC2046
  run_ctest "$preset" --test-dir "$root/$preset" -j"$jobs" $(ctest_args "$preset")
  echo "=== test $preset took $((SECONDS - start)) s"
done

# Leaks under valgrind: the plain native build of the cycle program only.
echo "=== leaks (valgrind, native)"
start=$SECONDS
if cmake --preset native -B "$root/native" >/dev/null &&
   cmake --build "$root/native" --target ZervalisK2 open_call_close_cycles -j"$jobs" >/dev/null; then
  run_ctest valgrind --test-dir "$root/native" -L valgrind
else
  failed=$((failed + 1)); report+=("valgrind: native build failed")
fi

# Fuzzing: every target starts from its committed seed corpus (which holds
# the inputs of every fault found so far) and explores for a short fixed
# time; scripts/fuzz.sh runs them for as long as one likes.
echo "=== fuzz"
start=$SECONDS
fuzz_passed=0
fuzz_failed=0
scripts/fuzz.sh "${ZK2_FUZZ_SECONDS:-10}" 2>&1 | tee "$log"
summary=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$log" | tail -1)
if [ -n "$summary" ]; then
  fuzz_passed=${summary%% passed*}
  fuzz_failed=$(sed -E 's/.* ([0-9]+) failed/\1/' <<<"$summary")
else
  fuzz_failed=1
fi
passed=$((passed + fuzz_passed)); failed=$((failed + fuzz_failed))
report+=("fuzz: $fuzz_passed passed, $fuzz_failed failed ($((SECONDS - start)) s)")

echo
printf '  %s\n' "${report[@]}"
[ "$skipped" -eq 0 ] || echo "  ($skipped skipped: see the SKIPPED lines above for what is missing)"
echo "  all stages took $((SECONDS - begin)) s"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
