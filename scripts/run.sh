#!/usr/bin/env bash
# Installs what is missing, builds build/win32/BrindlexSetup.exe and starts it
# under Wine in the project's own prefix, build/wine-run (run as root on Debian 12).
#
# With a usable $DISPLAY the installer opens there for you to use. Without one it
# runs on an Xvfb of its own: it saves a picture of the opened dialog, performs a
# default installation through the dialog and prints what was installed.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/win32
prefix=$root/build/wine-run

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
cmake --build "$build" -j "$(nproc)"

source "$root/scripts/wine.sh"
export WINEPREFIX=$prefix
export XAUTHORITY=${XAUTHORITY:-${HOME:-/root}/.Xauthority}
wine_environment "$prefix/home"

make_prefix() {
  [ -f "$prefix/system.reg" ] && return 0
  make_wine_prefix "$prefix" >/dev/null 2>&1
}

xvfb_pid=
cleanup() {
  wineserver -k 2>/dev/null || true
  stop_xvfb
}
trap cleanup EXIT

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  make_prefix
  echo "Starting $build/BrindlexSetup.exe on $DISPLAY (Wine prefix $prefix)"
  status=0
  wine "$build/BrindlexSetup.exe" || status=$?
  echo "The installer ended with exit code $status."
  exit 0
fi

# No display: our own Xvfb on a free display.
mkdir -p "$prefix"
start_xvfb "$prefix" || exit 1
echo "No display: running on an Xvfb of our own ($DISPLAY)."

make_prefix
run=$prefix/drive_c/run
mkdir -p "$run/out" "$run/tmp"
rm -f "$run/out/shot-ready" "$run/out/shot-taken"
cp "$build/BrindlexSetup.exe" "$build/tests/e2e/e2e_driver.exe" "$run/"

# The picture is taken in a Wine desktop window, so that the caption bar is drawn.
shot=$root/build/dialog.png
wine explorer /desktop=brindlex,1024x768 'C:\run\e2e_driver.exe' screenshot >/dev/null 2>&1 &
desktop_pid=$!
for _ in $(seq 300); do
  [ -e "$run/out/shot-ready" ] && break
  sleep 0.1
done
if [ -e "$run/out/shot-ready" ] && import -display "$DISPLAY" -window root "$shot"; then
  echo "Screenshot of the opened dialog: $shot"
else
  echo "The dialog did not open; no screenshot."
fi
touch "$run/out/shot-taken"
for _ in $(seq 100); do
  grep -q RESULT "$run/out/screenshot.txt" 2>/dev/null && break
  sleep 0.1
done
wineserver -k 2>/dev/null || true
wait "$desktop_pid" 2>/dev/null || true

echo
echo "A default installation through the dialog:"
wine 'C:\run\e2e_driver.exe' --install | tr -d '\r' || echo "The installation did not complete."
echo
echo "Screenshot of the opened dialog: $shot"
