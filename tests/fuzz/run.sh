#!/usr/bin/env bash
# Fuzzes the whole installation (install_fuzz) and the whole uninstall (uninstall_fuzz)
# for SECONDS each (default 60), side by side, under AddressSanitizer and
# UndefinedBehaviorSanitizer, each starting from its committed seed corpus. Prints
# the figures of each run; exits non-zero on any finding (crash, broken invariant,
# sanitizer report, leak, an input running over 10 s, a timeout at 60 s) or when
# the runs leave machine folders behind. Findings are kept in build/fuzz/findings,
# named after their target.
#   tests/fuzz/run.sh [SECONDS]
# Reproduce a finding:  build/fuzz/tests/fuzz/install_fuzz FILE  (or uninstall_fuzz)
# (BRINDLEX_FUZZ_SHOW=1 in front prints the run's story).
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-60}
build=build/fuzz
findings=$build/findings    # crashing inputs land here
targets="install_fuzz:tests/fuzz/corpus uninstall_fuzz:tests/fuzz/uninstall-corpus"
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
cmake --build "$build" -j"$(nproc)" --target install_fuzz uninstall_fuzz

rm -rf "$findings"
mkdir -p "$findings" "$machines"
trap 'rm -rf "$machines"' EXIT

# Each target in the background, its own corpus (the seeds and what the fuzzer adds,
# fresh each run), log and machine folder.
declare -A pids
for entry in $targets; do
  target=${entry%%:*} seeds=${entry#*:}
  corpus=$build/corpus-$target
  rm -rf "$corpus" && mkdir -p "$corpus" "$machines/$target"
  cp "$seeds"/* "$corpus"/
  TMPDIR=$machines/$target \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/tests/fuzz/$target" "$corpus" \
      -max_total_time="$seconds" -print_final_stats=1 -max_len=1024 -timeout=60 \
      -artifact_prefix="$findings/$target-" >"$build/$target.log" 2>&1 &
  pids[$target]=$!
done

status=0
for entry in $targets; do
  target=${entry%%:*}
  log=$build/$target.log
  set +e
  wait "${pids[$target]}"
  code=$?
  set -e
  [ "$code" -eq 0 ] || status=1
  echo "==== $target"
  sed -e '/Recommended dictionary/,/End of recommended dictionary/d' -e '/^#[0-9].*\(NEW\|REDUCE\)/d' \
      -e '/NEW_FUNC/d' "$log"
  stat() { sed -n "s/^stat::$1: *//p" "$log" | tail -1; }
  executed=$(stat number_of_executed_units)
  coverage=$(sed -n 's/.* cov: \([0-9]*\) ft: \([0-9]*\).*/\1 edges, \2 features/p' "$log" | tail -1)
  echo "== $target: ${executed:-0} executions in ${seconds} s (${executed:+$((executed / seconds))} exec/s)," \
       "$(stat average_exec_per_sec) exec/s by libFuzzer's count, coverage ${coverage:-unknown}," \
       "peak RSS $(stat peak_rss_mb) MB, corpus $(ls "$build/corpus-$target" | wc -l) inputs"
  if [ -z "$executed" ]; then
    echo "== $target did not finish its run" >&2
    status=1
  fi
  left=$(find "$machines/$target" -mindepth 1 -maxdepth 1 | wc -l)
  if [ "$left" -ne 0 ]; then
    echo "== $target: $left machine folders left in $machines/$target ($(du -sh "$machines/$target" | cut -f1))" >&2
    status=1
  fi
done

if [ -n "$(ls -A "$findings")" ]; then
  echo "== findings:" >&2
  ls -l "$findings" >&2
  status=1
fi
exit "$status"
