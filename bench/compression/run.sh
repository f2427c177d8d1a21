#!/usr/bin/env bash
# Payload compression figures: our SZDD compressor against mscompress on the
# Windows PE files that Debian's Wine packages ship (and the same files with
# their debug sections stripped), gzip -9 and xz -9 for scale, and the format's
# floor. Both compressors' outputs must expand back to their input (msexpand
# and libmspack). Builds what it needs into build/bench/compression, and first
# runs the floor's check (floor_test.cpp): no figures from a floor that fails it.
#
# usage: bench/compression/run.sh [--all | --budget-mb N] [FILE...]
#   by default a sample of the corpus of about 40 MB is measured (about three
#   minutes on two cores); --all measures every file (mscompress alone then
#   takes about a quarter of an hour). Each FILE (the product) gets a column.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$root/build/bench/compression

for tool in cmake mscompress msexpand gzip xz i686-w64-mingw32-strip x86_64-w64-mingw32-strip dpkg-query; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing; scripts/setup.sh installs it" >&2; exit 1; }
done

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
if ! "$build/szdd-floor-test" --gtest_brief=1 >"$build/floor-test.log" 2>&1; then
  echo "run.sh: FAILED: the floor's check, szdd-floor-test (every parse of small inputs tried); its output:" >&2
  cat "$build/floor-test.log" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/szdd-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Every file under a *-windows folder of an installed Wine package.
dpkg-query -W -f='${db:Status-Status} ${binary:Package}\n' |
  awk '$1 == "installed" && $2 ~ /^(lib)?wine/ { print $2 }' |
  xargs -r dpkg -L | grep -E -- '-windows/[^/]+$' | sort -u > "$work/corpus.txt"
if [ ! -s "$work/corpus.txt" ]; then
  echo "run.sh: no Windows binaries from Wine's packages found; scripts/setup.sh installs wine32" >&2
  exit 1
fi

echo "SZDD payload compression, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(free -g | awk '/^Mem:/ {print $2}') GiB"
echo "floor check: szdd-floor-test passed, $(grep -o '[0-9]* tests\? from [0-9]* test suites\?' "$build/floor-test.log" | tail -1 | cut -d' ' -f1,2)" \
  "(every parse tried on inputs up to 20 bytes; a plain scan of the window on inputs past 4096)"
echo "versions: $(dpkg-query -W -f='${binary:Package} ${Version}; ' mscompress gzip xz-utils 'libwine*' 2>/dev/null)"
"$build/szdd-bench" --work "$work/run" --corpus "$work/corpus.txt" "$@"
