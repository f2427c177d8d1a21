#!/usr/bin/env bash
# Installs what is missing, then runs every test: the host unit tests (under
# AddressSanitizer and UndefinedBehaviorSanitizer), the fuzz targets for a bounded
# time, the end-to-end suite that drives the real BrindlexSetup.exe under Wine, the
# signed builds, the packager's kit (products of both toolchains installed and
# uninstalled under Wine), and the platform contract under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
jobs=$(nproc)

echo "== host unit tests"
cmake -S . -B build/host -DBRINDLEX_SANITIZE=ON >/dev/null
cmake --build build/host -j"$jobs"
ctest --test-dir build/host --output-on-failure -j"$jobs"

echo "== Windows build"
cmake -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake >/dev/null
cmake --build build/win32 -j"$jobs"

echo "== fuzzing the install sequence and the uninstall"
bash tests/fuzz/run.sh "${BRINDLEX_FUZZ_SECONDS:-60}"

echo "== end to end under Wine"
bash tests/e2e/run.sh build/win32

bash tests/signing/run.sh

bash tests/packager/run.sh build/win32

echo "== platform contract under Wine"
bash tests/contract/run.sh build/win32
