#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test: the whole suite in the release
# build, the Debian package's check, the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the window's and the HTTP client's tests under ThreadSanitizer,
# and every fuzz target on its corpus and then for a fixed number of runs from a fixed seed
# (fuzz/run.sh; BREVANDT_FUZZ=0 leaves the fuzz targets out). At the end, also when a step
# fails, it prints what each phase took.
#
#   BREVANDT_TEST_JOBS=N   tests run at once (default: twice the cores; they mostly wait)
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen
fuzz=${BREVANDT_FUZZ:-1}
if [ -n "${BREVANDT_FUZZ_SECONDS:-}" ]; then
  # The fuzz step no longer runs for a time: a run of fixed length is the same on every machine.
  echo "test.sh: BREVANDT_FUZZ_SECONDS is gone; BREVANDT_FUZZ=0 leaves fuzzing out," \
    "fuzz/campaign.sh MINUTES runs a long search" >&2
  [ "$BREVANDT_FUZZ_SECONDS" != 0 ] || fuzz=0
fi
jobs=${BREVANDT_TEST_JOBS:-$(($(nproc) * 2))}

# ---- Phase times: `phase NAME COMMAND...` runs and times one phase; the table is printed on
# exit, whether the run ends well or not.
phases=("deps" "format check" "release build" "release tests" "package check" "asan build"
  "asan tests" "tsan build" "tsan tests" "fuzz build" "fuzz run")
declare -A took=()
current=
started_at=$EPOCHREALTIME
print_phases() {
  local rc=$? name t now=$EPOCHREALTIME
  [ -z "$current" ] || took[$current]="$(elapsed "$phase_start" "$now") FAILED"
  echo "---- phase times"
  for name in "${phases[@]}"; do
    printf '  %-14s %s\n' "$name" "${took[$name]:-not run}"
  done
  printf '  %-14s %s\n' "total" "$(elapsed "$started_at" "$now")"
  return "$rc"
}
elapsed() {  # elapsed START END: "M:SS (S.s s)"
  local ms=$(((${2//[.,]/} - ${1//[.,]/}) / 1000))
  printf '%d:%02d (%d.%d s)' $((ms / 60000)) $((ms / 1000 % 60)) $((ms / 1000)) $((ms / 100 % 10))
}
phase() {
  current=$1
  phase_start=$EPOCHREALTIME
  shift
  "$@"
  took[$current]=$(elapsed "$phase_start" "$EPOCHREALTIME")
  current=
}
skip() { took[$1]="skipped"; }
trap print_phases EXIT

# ctest starts first the tests that took longest in earlier runs of the same build folder. A
# sanitizer folder without such figures takes the release run's, so that its longest test
# (over a minute) starts first rather than last.
take_release_costs() {
  local from=build/release/Testing/Temporary/CTestCostData.txt to=build/$1/Testing/Temporary
  if [ -f "$from" ] && [ ! -f "$to/CTestCostData.txt" ]; then
    mkdir -p "$to" && cp "$from" "$to/"
  fi
}

passed=0
failed=0
run_suite() {  # run_suite PRESET [-R PATTERN] [-E PATTERN] [ENV...]
  local preset=$1 log rc select=()
  shift
  [ "$preset" = release ] || take_release_costs "$preset"
  while [ "${1:-}" = -R ] || [ "${1:-}" = -E ]; do select+=("$1" "$2"); shift 2; done
  log=$(mktemp)
  set +e
  env "$@" ctest --preset "$preset" --parallel "$jobs" "${select[@]}" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  set -e
  local total bad
  total=$(sed -n 's/.* tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
  bad=$(sed -n 's/.*, \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -n 1)
  rm -f "$log"
  passed=$((passed + ${total:-0} - ${bad:-0}))
  failed=$((failed + ${bad:-0}))
  [ "$rc" = 0 ] || { echo "tests: $passed passed, $failed failed"; exit "$rc"; }
}

if [ "$fuzz" != 0 ]; then
  phase "deps" env BREVANDT_WITH_FUZZ=1 scripts/deps.sh
else
  phase "deps" scripts/deps.sh
fi

phase "format check" scripts/check-format.sh

phase "release build" scripts/build.sh release
phase "release tests" run_suite release

# The Debian package, its files, lintian, and its programs run unpacked.
phase "package check" scripts/check-package.sh

# Only what the suite runs: the test programs and the programs they start.
phase "asan build" scripts/build.sh asan brevandt_tests
phase "asan tests" run_suite asan \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp":print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# THREAD SANITIZER: the window runs every exchange on a thread of its own; its tests and the
# HTTP client's (whose Cancel comes from another thread) run under ThreadSanitizer. Only
# these test programs are built in this preset (tests/CMakeLists.txt: BREVANDT_THREAD_TESTS_ONLY). The
# hostile servers' table is left out: its 50 MB reply outlasts the table's 5 s read limit at
# the sanitizer's speed (it runs in the two suites above).
phase "tsan build" scripts/build.sh tsan brevandt_tests
phase "tsan tests" run_suite tsan -R '^(ExchangeTest|MainFormTest|MethodListTest|WindowTest|HttpClient|HistoryPageTest|ScenarioPageTest|History\.)' \
  -E '^WindowTest.HostileServers$' \
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions="$PWD/tests/tsan.supp"

if [ "$fuzz" != 0 ]; then
  phase "fuzz build" scripts/build.sh fuzz fuzz_all
  phase "fuzz run" fuzz/run.sh
else
  skip "fuzz build"
  skip "fuzz run"
fi

echo "tests: $passed passed, $failed failed"
