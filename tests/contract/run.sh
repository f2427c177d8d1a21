#!/usr/bin/env bash
# The platform contract under Wine: tests/contract's contract.exe (the same cases
# the host runs over the simulation as contract_test) in a fresh 32-bit prefix on
# an Xvfb of our own; then its code-page-932 cases again in a second prefix made and
# run under the ja_JP.UTF-8 locale, where Wine's ANSI code page is 932.
#
#   tests/contract/run.sh BUILD_DIR   (BUILD_DIR: the Windows build, e.g. build/win32)
#
# Prints each case's result, ends with "N passed, N failed, N skipped"; exits
# non-zero on any failure. A case listed by the program that reports nothing (the
# program stopped) counts as failed.
set -uo pipefail

if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build_dir=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
source "$source_dir/scripts/wine.sh"
work=$build_dir/contract
program=$build_dir/tests/contract/contract.exe
# The first run's locale, fixed so that its code page is 1252 wherever this runs.
plain_locale=C.UTF-8
# A zone hours away from UTC (POSIX form, needing no zone files), so that a local
# time given for UTC shows in Time.SystemTimeIsUtc.
zone=IST-5:30

passed=0
failed=0
skipped=0
xvfb_pid=
prefixes_in_use=()

cleanup() {
  for prefix in "${prefixes_in_use[@]}"; do
    [ -d "$prefix" ] && WINEPREFIX=$prefix wineserver -k 2>/dev/null
  done
  stop_xvfb
  return 0
}
trap cleanup EXIT
trap 'exit 130' INT TERM

give_up() {  # WHY
  echo "$1"
  echo "0 passed, 1 failed, 0 skipped"
  exit 1
}

missing=()
for tool in wine wineserver wineboot Xvfb; do command -v "$tool" >/dev/null || missing+=("$tool"); done
[ -f "$program" ] || missing+=("$program")
have_cp932_locale || missing+=("locale $cp932_locale")
[ ${#missing[@]} -eq 0 ] || give_up "missing (run scripts/setup.sh and build $build_dir): ${missing[*]}"

rm -rf "$work"
mkdir -p "$work"
wine_environment "$work/home"
start_xvfb "$work" || give_up "no display"

# Both prefixes are made at once, each in its locale from the start.
make_prefix() {  # PREFIX LOCALE
  (
    export LANG=$2 LC_ALL=$2
    make_wine_prefix "$1" && mkdir -p "$1/drive_c/bin" && cp "$program" "$1/drive_c/bin/" &&
      WINEPREFIX=$1 wineserver -w
  ) >"$1.log" 2>&1
}
prefixes_in_use+=("$work/prefix" "$work/prefix-cp932")
make_prefix "$work/prefix" "$plain_locale" &
plain_pid=$!
make_prefix "$work/prefix-cp932" "$cp932_locale" &
cp932_pid=$!
wait "$plain_pid" || give_up "the prefix could not be made: $(tail -5 "$work/prefix.log")"
wait "$cp932_pid" || give_up "the code-page-932 prefix could not be made: $(tail -5 "$work/prefix-cp932.log")"

# Runs the program in a prefix and counts its lines; the cases it lists but does not
# report on are failures.
run_contract() {  # LABEL PREFIX LOCALE [ARGUMENT...]
  local label=$1 prefix=$2 locale=$3
  shift 3
  local out=$work/$label.out status
  LANG=$locale LC_ALL=$locale WINEPREFIX=$prefix wine 'C:\bin\contract.exe' --list "$@" 2>/dev/null | tr -d '\r' >"$out.list"
  TZ=$zone LANG=$locale LC_ALL=$locale WINEPREFIX=$prefix wine 'C:\bin\contract.exe' "$@" 2>"$out.err" |
    tr -d '\r' >"$out"
  status=${PIPESTATUS[0]}
  echo "== $label (exit status $status)"
  local name verdict line
  while read -r name; do
    line=$(grep -m1 -E "^(PASS|FAIL|SKIP) $name(:|$)" "$out")
    verdict=${line%% *}
    case $verdict in
      PASS) passed=$((passed + 1)); echo "  PASS $name" ;;
      SKIP) skipped=$((skipped + 1)); echo "  SKIP ${line#SKIP }" ;;
      FAIL) failed=$((failed + 1)); echo "  FAIL ${line#FAIL }" ;;
      *) failed=$((failed + 1)); echo "  FAIL $name: no result (the program stopped: $(tail -2 "$out.err" | tr '\n' ' '))" ;;
    esac
  done <"$out.list"
  [ -s "$out.list" ] || { failed=$((failed + 1)); echo "  FAIL the program listed no cases: $(tail -2 "$out.err")"; }
}

run_contract cp1252 "$work/prefix" "$plain_locale"
run_contract cp932 "$work/prefix-cp932" "$cp932_locale" --code-page 932
echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
