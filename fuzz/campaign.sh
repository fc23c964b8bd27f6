#!/usr/bin/env bash
# A longer random search, outside CI: runs every fuzz target (or those named) for MINUTES
# each with a seed of its own, one target per core, and keeps what it finds. Each target
# starts from fuzz/corpus/<target>/ and from what its earlier campaigns added
# (build/fuzz/campaign/<target>/), so campaigns build on each other. An input that fails is
# kept in fuzz/findings/<target>/, where fuzz/run.sh (and so scripts/test.sh) replays it on
# every run until it passes; once fixed, move it into fuzz/corpus/<target>/ and commit it.
#
#   fuzz/campaign.sh MINUTES [TARGET...]
#   fuzz/campaign.sh 30 fuzz_environment fuzz_scenario
#
# To fold a campaign's inputs into the seeds, keeping only those that add coverage:
#   build/fuzz/bin/TARGET -merge=1 fuzz/corpus/TARGET build/fuzz/campaign/TARGET
set -euo pipefail

minutes="${1:-}"
if ! [[ "$minutes" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: fuzz/campaign.sh MINUTES [TARGET...]" >&2
  exit 2
fi
shift

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

BREVANDT_WITH_FUZZ=1 scripts/deps.sh
nice -n 10 scripts/build.sh fuzz fuzz_all

bin="$root/build/fuzz/bin"
corpus="$root/build/fuzz/campaign"
logs="$root/build/fuzz/campaign-logs"
if [ $# -gt 0 ]; then targets=("$@"); else mapfile -t targets < <(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//'); fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

run_one() {
  local t=$1 seed rc=0 seeds=()
  # A seed from the system's random source; printed, so that a run can be repeated.
  seed=$(($(od -An -N4 -tu4 /dev/urandom) % 2147483647 + 1))
  mkdir -p "$corpus/$t" "$logs" "fuzz/findings/$t"
  [ -d "fuzz/corpus/$t" ] && seeds+=("$root/fuzz/corpus/$t")
  echo "== $t: ${minutes} min, seed $seed" >&2
  (cd "$corpus" && nice -n 15 "$bin/$t" -seed="$seed" -max_total_time=$((minutes * 60)) \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$root/fuzz/findings/$t/" "$corpus/$t" "${seeds[@]}" \
    >"$logs/$t.log" 2>&1) || rc=$?
  echo "$rc" >"$logs/$t.rc"
  rmdir "fuzz/findings/$t" 2>/dev/null || true  # only a folder that holds something stays
}

mkdir -p "$logs"
slots="${FUZZ_PARALLEL:-$(nproc)}"
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$slots" ]; do wait -n || true; done
  run_one "$t" &
done
wait

found=()
for t in "${targets[@]}"; do
  if [ "$(cat "$logs/$t.rc")" != 0 ]; then
    tail -n 40 "$logs/$t.log" >&2
    found+=("$t")
  fi
done
rmdir fuzz/findings 2>/dev/null || true
if [ ${#found[@]} -gt 0 ]; then
  echo "fuzz/campaign.sh: findings in: ${found[*]} (fuzz/findings/; logs in $logs)" >&2
  exit 1
fi
echo "fuzz/campaign.sh: ${#targets[@]} targets, ${minutes} min each, no findings" >&2
