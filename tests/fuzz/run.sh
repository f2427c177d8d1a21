#!/usr/bin/env bash
# Fuzzes the whole installation for SECONDS (default 60) under AddressSanitizer and
# UndefinedBehaviorSanitizer, starting from the committed seed corpus. Prints the
# figures of the run; exits non-zero on any finding (crash, broken invariant,
# sanitizer report, leak, an input running over 10 s, a timeout at 60 s) or when
# the runs leave machine folders behind. Findings are kept in build/fuzz/findings.
#   tests/fuzz/run.sh [SECONDS]
# Reproduce a finding:  build/fuzz/tests/fuzz/install_fuzz FILE
# (BRINDLEX_FUZZ_SHOW=1 in front prints what the input makes the user do).
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-60}
build=build/fuzz
corpus=$build/corpus        # the seeds and what the fuzzer adds, fresh each run
findings=$build/findings    # crashing inputs land here
# The simulation makes a host folder per run: on a RAM disk when there is one, which
# makes each run about twice as fast; it must be empty again after the run.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  machines=$(mktemp -d /dev/shm/brindlex-fuzz.XXXXXX)
else
  machines=$PWD/$build/machines
fi

if ! command -v clang++ >/dev/null; then
  echo "clang++ is missing: run scripts/setup.sh" >&2
  exit 1
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -DBRINDLEX_FUZZ=ON -DBRINDLEX_SANITIZE=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target install_fuzz

rm -rf "$corpus" "$findings"
mkdir -p "$corpus" "$findings" "$machines"
trap 'rm -rf "$machines"' EXIT
cp tests/fuzz/corpus/* "$corpus"/

log=$build/fuzz.log
set +e
TMPDIR=$machines \
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build"/tests/fuzz/install_fuzz "$corpus" \
    -max_total_time="$seconds" -print_final_stats=1 -max_len=1024 -timeout=60 \
    -artifact_prefix="$findings"/ 2>&1 | tee "$log" |
  sed -e '/Recommended dictionary/,/End of recommended dictionary/d' -e '/^#[0-9].*\(NEW\|REDUCE\)/d' -e '/NEW_FUNC/d'
status=${PIPESTATUS[0]}
set -e

stat() { sed -n "s/^stat::$1: *//p" "$log" | tail -1; }
executed=$(stat number_of_executed_units)
echo "== fuzzing: ${executed:-0} executions in ${seconds} s (${executed:+$((executed / seconds))} exec/s)," \
     "$(stat average_exec_per_sec) exec/s by libFuzzer's count, peak RSS $(stat peak_rss_mb) MB," \
     "corpus $(ls "$corpus" | wc -l) inputs"

left=$(find "$machines" -mindepth 1 -maxdepth 1 | wc -l)
if [ "$left" -ne 0 ]; then
  echo "== $left machine folders left in $machines ($(du -sh "$machines" | cut -f1))" >&2
  status=1
fi
if [ -n "$(ls -A "$findings")" ]; then
  echo "== findings:" >&2
  ls -l "$findings" >&2
  status=1
fi
if [ -z "$executed" ]; then
  echo "== the fuzzer did not finish its run" >&2
  status=1
fi
exit "$status"
