#!/usr/bin/env bash
# The fuzz check of the test command: the same on every run, so that a commit's result never
# depends on luck. Builds the fuzz targets (preset "fuzz": clang, libFuzzer, ASan + UBSan),
# then runs each target once: it replays every input of fuzz/corpus/<target>/ and of
# fuzz/findings/<target>/ (what fuzz/campaign.sh found, until it is fixed and moved into the
# corpus), and then explores from a fixed seed for the fixed number of runs that fuzz/runs
# gives the target. One process per target, no -jobs: the same inputs give the same runs.
# Targets run side by side, one per core. Exits 1 when a target finds a crash, a leak, a
# timeout or a failed check; the input that did it is kept in build/fuzz/findings/<target>/.
#
#   fuzz/run.sh [TARGET...]          # every target, or those named
#   FUZZ_SEED=7 fuzz/run.sh          # another fixed seed (default 1)
#   FUZZ_RUNS_FACTOR=10 fuzz/run.sh  # ten times the runs of fuzz/runs
#
# Longer random searches: fuzz/campaign.sh.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

seed="${FUZZ_SEED:-1}"
factor="${FUZZ_RUNS_FACTOR:-1}"
if ! [[ "$seed" =~ ^[1-9][0-9]*$ && "$factor" =~ ^[1-9][0-9]*$ ]]; then
  echo "fuzz/run.sh: FUZZ_SEED and FUZZ_RUNS_FACTOR are whole numbers from 1" >&2
  exit 2
fi

BREVANDT_WITH_FUZZ=1 scripts/deps.sh
nice -n 10 scripts/build.sh fuzz fuzz_all

bin="$root/build/fuzz/bin"
work="$root/build/fuzz/work"
findings="$root/build/fuzz/findings"
if [ $# -gt 0 ]; then targets=("$@"); else mapfile -t targets < <(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//'); fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# Two things would make a run depend on more than the tree: libFuzzer rereads its corpus folder
# every second (-reload=0 turns that off), and a process's addresses differ from run to run
# while compared pointers go into libFuzzer's dictionary (setarch -R turns address
# randomisation off, where the machine allows it).
no_aslr=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  no_aslr=(setarch "$(uname -m)" -R)
else
  echo "fuzz/run.sh: address randomisation stays on here, so runs may differ from CI's" >&2
fi

run_one() {  # run_one TARGET: its log in $work/TARGET.log, its status in $work/TARGET.rc
  local t=$1 line runs options rc=0 dirs=()
  # fuzz/runs: "TARGET RUNS [MORE LIBFUZZER OPTIONS]"
  line=$(awk -v t="$t" '$1 == t' fuzz/runs)
  read -r _ runs options <<<"$line"
  if ! [[ "${runs:-}" =~ ^[0-9]+$ ]]; then
    echo "fuzz/run.sh: $t has no line \"$t RUNS\" in fuzz/runs" >"$work/$t.log"
    echo 2 >"$work/$t.rc"
    return
  fi
  rm -rf "${work:?}/$t" "${findings:?}/$t"
  mkdir -p "$work/$t" "$findings/$t"
  # libFuzzer adds what it finds to the first folder; the others are only read.
  for d in "fuzz/corpus/$t" "fuzz/findings/$t"; do [ -d "$d" ] && dirs+=("$root/$d"); done
  # shellcheck disable=SC2086 # options are words
  (cd "$work" && nice -n 15 "${no_aslr[@]}" "$bin/$t" -seed="$seed" -runs=$((runs * factor)) \
    -reload=0 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/$t/" $options "$work/$t" "${dirs[@]}" >"$work/$t.log" 2>&1) || rc=$?
  echo "$rc" >"$work/$t.rc"
}

mkdir -p "$work"
# One target per core; each run is alone in its process, so running them side by side
# changes nothing in what they do.
slots=$(nproc)
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$slots" ]; do wait -n || true; done
  run_one "$t" &
done
wait

failed=()
for t in "${targets[@]}"; do
  rc=$(cat "$work/$t.rc" 2>/dev/null || echo 2)
  if [ "$rc" != 0 ]; then
    echo "== $t: FAILED (exit $rc)" >&2
    tail -n 60 "$work/$t.log" >&2
    failed+=("$t")
  else
    stats=$(grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$work/$t.log" |
      sed 's/^stat:://' | tr '\n' ' ')
    # The new inputs' names are their hashes: the digest of the list tells two runs apart.
    digest=$(ls "$work/$t" | md5sum | cut -c1-8)
    echo "== $t: seed $seed, $(ls "$work/$t" | wc -l) new inputs (list $digest); $stats" >&2
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz/run.sh: findings in: ${failed[*]} (inputs in $findings; replay: build/fuzz/bin/TARGET FILE)" >&2
  exit 1
fi
echo "fuzz/run.sh: ${#targets[@]} targets, no findings" >&2
