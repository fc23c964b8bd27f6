#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz": clang, libFuzzer, ASan + UBSan) and runs each one
# for SECONDS (default 60) on a copy of its seed corpus, one after the other. Exits 1 when a
# target finds a crash, a leak, a timeout or a failed check; the input that did it is kept in
# build/fuzz/findings/<target>/. This is what CI calls.
#
#   fuzz/run.sh [SECONDS]
#   FUZZ_TARGETS="fuzz_scanner fuzz_utf8" fuzz/run.sh 30    # a subset
set -euo pipefail

seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "usage: fuzz/run.sh [SECONDS]" >&2
  exit 2
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

BREVANDT_WITH_FUZZ=1 scripts/deps.sh

nice -n 10 cmake --preset fuzz >/dev/null
nice -n 10 cmake --build --preset fuzz -j"$(nproc)" --target fuzz_all

bin="$root/build/fuzz/bin"
work="$root/build/fuzz/work"
findings="$root/build/fuzz/findings"
targets="${FUZZ_TARGETS:-$(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

failed=()
for t in $targets; do
  rm -rf "${work:?}/$t" "${findings:?}/$t"
  mkdir -p "$work/$t" "$findings/$t"
  # A copy: the run adds what it finds to its corpus, the seeds in the tree stay as they are.
  if [ -d "fuzz/corpus/$t" ]; then cp -R "fuzz/corpus/$t/." "$work/$t/"; fi
  echo "== $t: ${seconds}s" >&2
  # With -jobs, libFuzzer writes the job's log (fuzz-0.log) into the current folder.
  if ! (cd "$work" && nice -n 15 "$bin/$t" -max_total_time="$seconds" -jobs=1 -workers=1 -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/$t/" \
      "$work/$t" >"$work/$t.log" 2>&1); then
    tail -n 60 "$work/$t.log" >&2
    failed+=("$t")
  else
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|cov: ' "$work/$t.log" | tail -n 3 >&2 || true
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz/run.sh: findings in: ${failed[*]} (inputs in $findings)" >&2
  exit 1
fi
echo "fuzz/run.sh: no findings" >&2
