#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test: the whole suite in the release
# build, the whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer, the
# window's and the HTTP client's tests under ThreadSanitizer, and every fuzz target on its
# corpus and then for a fixed number of runs from a fixed seed (fuzz/run.sh; BREVANDT_FUZZ=0
# leaves the fuzz targets out).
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

if [ "$fuzz" != 0 ]; then BREVANDT_WITH_FUZZ=1 scripts/deps.sh; else scripts/deps.sh; fi

scripts/check-format.sh

passed=0
failed=0
run_suite() {  # run_suite PRESET [-R PATTERN] [-E PATTERN] [ENV...]
  local preset=$1 log rc select=()
  shift
  while [ "${1:-}" = -R ] || [ "${1:-}" = -E ]; do select+=("$1" "$2"); shift 2; done
  log=$(mktemp)
  set +e
  env "$@" ctest --preset "$preset" --parallel "$(nproc)" "${select[@]}" 2>&1 | tee "$log"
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

scripts/build.sh release
run_suite release

scripts/check-package.sh  # PACKAGE CHECK: the Debian package, its files, lintian, and its programs run unpacked

scripts/build.sh asan
run_suite asan \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp":print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# THREAD SANITIZER: the window runs every exchange on a thread of its own; its tests and the
# HTTP client's (whose Cancel comes from another thread) run under ThreadSanitizer. Only
# these two test programs are built in this preset. The hostile servers' table is left out:
# its 50 MB reply outlasts the table's 5 s read limit at the sanitizer's speed (it runs in
# the two suites above).
scripts/build.sh tsan window_tests core_tests
run_suite tsan -R '^(ExchangeTest|MainFormTest|MethodListTest|WindowTest|HttpClient|HistoryPageTest|ScenarioPageTest|History\.)' \
  -E '^WindowTest.HostileServers$' \
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions="$PWD/tests/tsan.supp"

if [ "$fuzz" != 0 ]; then
  fuzz/run.sh
fi

echo "tests: $passed passed, $failed failed"
