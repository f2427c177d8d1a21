#!/usr/bin/env bash
# Benchmarks of BrindlexSetup.exe against the peer, an NSIS installer doing the same
# job (bench/nsis/brindlex.nsi), measured in one run on this machine and printed as
# one table: installer sizes, payload compression (bench/compression/run.sh) and
# install times under Wine, from process start to exit, ours through its dialog and
# the peer both through its pages and silent; the installer's checks; the uninstall's
# round trip beside its floor. Figures, not tests: nothing passes or fails on a
# number, but runs that did not install (or remove) are left out of the figures, and
# the compression figures need the floor's check to pass and every output to expand.
#
#   bash bench/run.sh            (after scripts/test.sh; about 9 minutes)
#
# Environment: BENCH_RUNS (runs per program and Wine state, default 7, at least 5);
# BENCH_PARTS, the parts to run of "sizes compression install checks uninstall" (all
# by default).
# Builds everything it needs under build/bench; progress goes to stderr, the table
# to stdout at the end.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
source "$root/scripts/wine.sh"
out=$root/build/bench
runs=${BENCH_RUNS:-7}
[ "$runs" -ge 5 ] 2>/dev/null || { echo "run.sh: BENCH_RUNS must be a number of at least 5" >&2; exit 2; }
parts=" ${BENCH_PARTS:-sizes compression install checks uninstall} "
part() { [[ $parts == *" $1 "* ]]; }

wine_windows=/usr/lib/i386-linux-gnu/wine/i386-windows
real_pe_size=271872   # the size of the product this installer was made for

step() { echo "[bench $(date -u +%H:%M:%S)] $*" >&2; }

for tool in cmake make g++ i686-w64-mingw32-g++ makensis wine wineserver Xvfb awk; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing; scripts/setup.sh installs it" >&2; exit 1; }
done

started_at=$EPOCHREALTIME
started_on=$(date -u '+%Y-%m-%d %H:%M UTC')
mkdir -p "$out"
table=$out/table.txt   # rows: "#S title", "#V verbatim text" or label<TAB>cell<TAB>cell...
: >"$table"
section() { printf '#S %s\n' "$*" >>"$table"; }
verbatim() { sed 's/^/#V /' >>"$table"; }
row() { local IFS=$'\t'; printf '%s\n' "$*" >>"$table"; }

# Thousands grouped: 1234567 -> 1,234,567.
grouped() { awk -v n="$1" 'BEGIN { s = sprintf("%d", n); sign = ""; if (s ~ /^-/) { sign = "-"; s = substr(s, 2) }
  while (length(s) > 3) { t = "," substr(s, length(s) - 2) t; s = substr(s, 1, length(s) - 3) } print sign s t }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "-"; else printf "%.2f\n", a / b }'; }
percent() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f%%\n", 100 * a / b }'; }

# ---- The products ------------------------------------------------------------------------
# The real PE: the Windows binary of Wine's packages closest in size to the product
# this installer was made for (ties: the first name), among files of 250 to 300 KB.
real_pe=$(find "$wine_windows" -maxdepth 1 -type f -size +250k -size -300k -printf '%s %p\n' 2>/dev/null |
  awk -v want=$real_pe_size '{ d = $1 - want; if (d < 0) d = -d; print d, $2 }' | sort -k1,1n -k2,2 | head -1 | cut -d' ' -f2)
[ -n "$real_pe" ] || { echo "run.sh: no file of 250-300 KB in $wine_windows; scripts/setup.sh installs wine32" >&2; exit 1; }

# ---- Builds ------------------------------------------------------------------------------------
jobs=$(nproc)
toolchain=$root/cmake/mingw-i686.cmake
build_installer() {  # BUILD_DIR PRODUCT ("" for the stand-in)
  # The real PE stands in for a product's size only: it carries no uninstall.
  cmake -S "$root" -B "$1" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DBRINDLEX_EXE="$2" -DBRINDLEX_EXE_UNCHECKED=ON \
    >/dev/null 2>"$1.configure.log" || { cat "$1.configure.log" >&2; return 1; }
  cmake --build "$1" -j"$jobs" --target BrindlexSetup >/dev/null
}
step "building BrindlexSetup.exe with the stand-in and with $(basename "$real_pe")"
build_installer "$out/win32-standin" ""
build_installer "$out/win32-real" "$real_pe"
standin=$out/win32-standin/payload/product/Brindlex.exe

step "building the benchmark's tools"
cmake -S "$here/size" -B "$out/size" >/dev/null && cmake --build "$out/size" -j"$jobs" >/dev/null
cmake -S "$here/wine" -B "$out/wine" -DCMAKE_TOOLCHAIN_FILE="$toolchain" >/dev/null
cmake --build "$out/wine" -j"$jobs" >/dev/null

step "building the NSIS installers"
mkdir -p "$out/nsis"
for product in standin real; do
  file=$standin; [ $product = real ] && file=$real_pe
  for compression in zlib lzma-solid; do
    makensis -V4 -DPRODUCT="$file" -DOUTFILE="$out/nsis/$product-$compression.exe" -DCOMPRESSION=$compression \
      "$here/nsis/brindlex.nsi" >"$out/nsis/$product-$compression.log" 2>&1 ||
      { echo "run.sh: makensis failed, see $out/nsis/$product-$compression.log" >&2; exit 1; }
  done
done

# ---- Sizes ---------------------------------------------------------------------------------------
# Ours: the file, and the payload resource's data as the resource directory records it.
resource_size() { "$out/size/pe-resources" "$1" | awk -v t="$2" -v n="$3" '$1 == "resource" && $2 == t && $3 == n { s += $5 } END { print s + 0 }'; }
# The dialog and icon: every resource but the payload and the manifest.
other_resources() { "$out/size/pe-resources" "$1" | awk '$1 == "resource" && !($2 == "COMPRESSED" && $3 == "BRINDLEX.EX_") && $2 != "MANIFEST" { s += $5 } END { print s + 0 }'; }
layout_figure() { "$out/size/pe-resources" "$1" | awk -v what="$2" '$1 == what { v = $2 } END { print v + 0 }'; }  # EXE headers|signature
# The peer: makensis's own report. Its compressed data is the script and the files
# (one block with solid lzma, two with zlib); the rest is its stub, the EXE header.
nsis_figure() {  # LOG total|data
  awk -v what="$2" '
    /^Total size:/ { total = $3 }
    /^(Install code|Install data|Compressed data):/ && $0 ~ / \/ [0-9]+ bytes/ { for (i = 1; i <= NF; i++) if ($i == "/") data += $(i - 1) }
    END { print (what == "total" ? total : data) + 0 }' "$1"
}

if part sizes; then
step "measuring sizes"
section "Installer size, bytes"
row "" "stand-in product" "real PE: $(basename "$real_pe")"
row "product file" "$(grouped "$(stat -c %s "$standin")")" "$(grouped "$(stat -c %s "$real_pe")")"
declare -A size   # KEY-PRODUCT -> bytes
section_names=()
for product in standin real; do
  exe=$out/win32-$product/BrindlexSetup.exe
  size[ours-$product]=$(stat -c %s "$exe")
  size[payload-$product]=$(resource_size "$exe" COMPRESSED BRINDLEX.EX_)
  size[rest-$product]=$((size[ours-$product] - size[payload-$product]))
  size[otherres-$product]=$(other_resources "$exe")
  size[manifest-$product]=$(resource_size "$exe" MANIFEST 1)
  size[headers-$product]=$(layout_figure "$exe" headers)
  size[signature-$product]=$(layout_figure "$exe" signature)
  size[own-$product]=$((size[rest-$product] - size[signature-$product]))
  # Sections by name, in table order, the stand-in's first; what headers, sections
  # and signature leave unaccounted is bytes after the last section.
  size[other-$product]=$((size[ours-$product] - size[headers-$product] - size[signature-$product]))
  while read -r name vsize rawsize; do
    [[ " ${section_names[*]} " == *" $name "* ]] || section_names+=("$name")
    size[vsize$name-$product]=$vsize size[raw$name-$product]=$rawsize
    size[other-$product]=$((size[other-$product] - rawsize))
  done < <("$out/size/pe-resources" "$exe" | awk '$1 == "section" { print $2, $3, $4 }')
  size[rsrcrest-$product]=$((${size[raw.rsrc-$product]:-0} - size[payload-$product]))
  for compression in zlib lzma-solid; do
    log=$out/nsis/$product-$compression.log
    size[$compression-$product]=$(stat -c %s "$out/nsis/$product-$compression.exe")
    size[$compression-report-$product]=$(nsis_figure "$log" total)
    size[$compression-data-$product]=$(nsis_figure "$log" data)
    size[$compression-overhead-$product]=$((size[$compression-report-$product] - size[$compression-data-$product]))
  done
done
bytes_row() {  # LABEL KEY
  row "$1" "$(grouped "${size[$2-standin]}")" "$(grouped "${size[$2-real]}")"
}
share_row() {  # LABEL KEY WHOLE: bytes and their share of WHOLE
  local cells=() product
  for product in standin real; do
    cells+=("$(grouped "${size[$2-$product]}") ($(percent "${size[$2-$product]}" "${size[$3-$product]}"))")
  done
  row "$1" "${cells[@]}"
}
ratio_row() {  # LABEL KEY OVER
  row "$1" "$(ratio "${size[$2-standin]}" "${size[$3-standin]}")x" "$(ratio "${size[$2-real]}" "${size[$3-real]}")x"
}

bytes_row "BrindlexSetup.exe, total" ours
share_row "  payload resource COMPRESSED/BRINDLEX.EX_" payload ours
share_row "  rest: code, data, headers, resources" rest ours
bytes_row "    of which the dialog and icon resources" otherres
bytes_row "    of which the application manifest (MANIFEST/1)" manifest
row "  its own bytes by part, virtual / raw (file) size:"
bytes_row "    headers (SizeOfHeaders)" headers
for name in "${section_names[@]}"; do
  cells=()
  for product in standin real; do
    if [ -n "${size[raw$name-$product]:-}" ]; then
      cells+=("$(grouped "${size[vsize$name-$product]}") / $(grouped "${size[raw$name-$product]}")")
    else cells+=("-"); fi
  done
  row "    section $name" "${cells[@]}"
  [ "$name" != .rsrc ] || bytes_row "      .rsrc raw less the payload" rsrcrest
done
bytes_row "    signature (certificate table)" signature
[ "${size[other-standin]}" = 0 ] && [ "${size[other-real]}" = 0 ] || bytes_row "    other bytes, after the last section" other
bytes_row "  the file less its payload and signature" own
bytes_row "NSIS zlib, total" zlib
bytes_row "  compressed script and files (makensis)" zlib-data
bytes_row "  overhead: total minus compressed data" zlib-overhead
bytes_row "NSIS /SOLID lzma, total" lzma-solid
bytes_row "  compressed script and files (makensis)" lzma-solid-data
bytes_row "  overhead: total minus compressed data" lzma-solid-overhead
ratio_row "ours / NSIS zlib, total" ours zlib
ratio_row "ours / NSIS lzma, total" ours lzma-solid
ratio_row "our rest / NSIS zlib overhead" rest zlib-overhead
ratio_row "our rest / NSIS lzma overhead" rest lzma-solid-overhead
for key in zlib-standin zlib-real lzma-solid-standin lzma-solid-real; do
  [ "${size[$key]}" = "${size[${key%-*}-report-${key##*-}]}" ] ||
    row "NOTE: makensis reports ${size[${key%-*}-report-${key##*-}]} bytes for the $key installer, the file has ${size[$key]}"
done
row "(our rest includes the padding of sections to 512 bytes, the raw sizes; the virtual size is a section's"
row " bytes in memory, .bss's all zero-filled; the NSIS data holds the product, the script and the System"
row " plug-in that reads the UTC time for install.log)"
fi

# ---- Payload compression ----------------------------------------------------------------------
if part compression; then
step "payload compression (bench/compression/run.sh, a few minutes)"
section "Payload compression (bench/compression/run.sh)"
if [ -f "$here/compression/run.sh" ]; then
  status=0
  bash "$here/compression/run.sh" "$standin" "$real_pe" >"$out/compression.txt" 2>&1 || status=$?
  verbatim <"$out/compression.txt"
  [ $status -eq 0 ] || echo "FAILED: bench/compression/run.sh ended with exit status $status (see above)" | verbatim
else
  echo "bench/compression/run.sh is not there yet" | verbatim
fi
fi

# ---- Install times under Wine --------------------------------------------------------------------
work=$out/time
prefix=$work/run          # the prefix of one run, a fresh copy of the base each time
base=$work/base
xvfb_pid=
stop_wine() {  # PREFIX: its wineserver and every process of it, if any
  [ -d "$1" ] || return 0
  WINEPREFIX=$1 wineserver -k 2>/dev/null || true
  WINEPREFIX=$1 wineserver -w 2>/dev/null || true
}
cleanup() {
  stop_wine "$prefix"
  stop_wine "$base"
  stop_xvfb
}
trap cleanup EXIT
trap 'exit 130' INT TERM

step "making the Wine prefix"
rm -rf "$work"
mkdir -p "$work"
wine_environment "$work/home"
start_xvfb "$work" || exit 1
make_wine_prefix "$base" >"$work/wineboot.log" 2>&1 || { echo "run.sh: wineboot failed, see $work/wineboot.log" >&2; exit 1; }
WINEPREFIX=$base wineserver -w   # its own end: the registry saved
mkdir -p "$base/drive_c/bench"
cp "$out/wine/bench_driver.exe" "$out/wine/floor.exe" "$out/wine/digest_bench.exe" "$out/wine/uninstall_floor.exe" \
  "$base/drive_c/bench/"
cp "$out/win32-real/BrindlexSetup.exe" "$base/drive_c/bench/BrindlexSetup.exe"
cp "$out/nsis/real-zlib.exe" "$base/drive_c/bench/nsis-zlib.exe"
cp "$out/nsis/real-lzma-solid.exe" "$base/drive_c/bench/nsis-lzma.exe"
product_size=$(stat -c %s "$real_pe")

kinds=(floor ours nsis-zlib nsis-lzma nsis-zlib-silent nsis-lzma-silent)
windowed=(ours nsis-zlib nsis-lzma)
states=(cold warm hot)
declare -A kind_label=(
  [floor]="floor: an exe that returns at once"
  [ours]="ours, through its dialog"
  [nsis-zlib]="NSIS zlib, through its pages"
  [nsis-lzma]="NSIS /SOLID lzma, through its pages"
  [nsis-zlib-silent]="NSIS zlib, silent (/S)"
  [nsis-lzma-silent]="NSIS /SOLID lzma, silent (/S)"
)
driver() { WINEPREFIX=$prefix wine 'C:\bench\bench_driver.exe' "$@"; }

# One run: a fresh prefix, the Wine state, the program through the driver, timed
# from the host; then whether it installed (u-*: whether it removed the installation
# of the uninstall's base prefix). Appends "state kind wall_ms span_ms
# dialog_ms presses react_ms ok" (the driving's figures NaN for programs run
# without windows); ok is 0 for a run that did not end cleanly or whose
# installation check failed, and such runs take no part in the figures.
run_once() {  # STATE KIND
  local state=$1 kind=$2 words t0 t1 output ok=1 session_pid=
  stop_wine "$prefix"
  rm -rf "$prefix"
  local from=$base
  [[ $kind != u-* ]] || from=$ubase
  cp -a "$from" "$prefix"
  [ "$kind" != u-floor ] || cp "$prefix/drive_c/bench/uninstall_floor.exe" "$prefix/drive_c/Program Files/Brindlex/Brindlex.exe"
  case $state in
    warm) WINEPREFIX=$prefix wineserver -p ;;
    hot) WINEPREFIX=$prefix wineserver -p
         driver session >"$work/session.txt" 2>&1 &
         session_pid=$!
         for _ in $(seq 200); do grep -q 'session up' "$work/session.txt" && break; sleep 0.1; done
         sleep 0.5 ;;  # its services settle
  esac
  case $kind in
    floor) words=(start 'C:\bench\floor.exe') ;;
    ours) words=(dialog 'C:\bench\BrindlexSetup.exe') ;;
    nsis-*-silent) words=(start "C:\\bench\\${kind%-silent}.exe" /S) ;;
    nsis-*) words=(pages "C:\\bench\\$kind.exe") ;;
    u-*) words=(uninstall 'C:\Program Files\Brindlex\Brindlex.exe') ;;
  esac
  # To a file, not a pipe: Wine's service processes inherit it and outlive the run.
  t0=$EPOCHREALTIME
  driver "${words[@]}" >"$work/driver.txt" 2>&1 || ok=0
  t1=$EPOCHREALTIME
  local span dialog presses react check=
  output=$(tr -d '\r' <"$work/driver.txt")
  field() { awk -v name="$1" '$1 == "span_ms" { for (i = 1; i < NF; i++) if ($i == name) print $(i + 1) }' <<<"$output"; }
  span=$(field span_ms) dialog=$(field dialog_ms) presses=$(field presses) react=$(field react_ms)
  [ -n "$span" ] || { span=NaN; ok=0; }
  [ -n "$dialog" ] || dialog=NaN
  [ -n "$presses" ] || presses=NaN
  [ -n "$react" ] || react=NaN
  if [[ $kind == u-* ]]; then
    driver removed 'C:\Program Files\Brindlex' >"$work/check.txt" 2>&1 || ok=0
    check=$(tr -d '\r' <"$work/check.txt")
  elif [ "$kind" != floor ]; then
    driver check 'C:\Program Files\Brindlex' "$product_size" >"$work/check.txt" 2>&1 || ok=0
    check=$(tr -d '\r' <"$work/check.txt")
  fi
  [ $ok = 1 ] || printf '%s %s: %s %s\n' "$state" "$kind" "${output//$'\n'/ }" "${check//$'\n'/ }" >>"$work/problems.txt"
  stop_wine "$prefix"
  [ -z "$session_pid" ] || wait "$session_pid" 2>/dev/null || true
  awk -v s="$state" -v k="$kind" -v a="$t0" -v b="$t1" -v span="$span" -v dialog="$dialog" -v presses="$presses" \
    -v react="$react" -v ok=$ok 'BEGIN { printf "%s %s %.1f %s %s %s %s %d\n", s, k, 1000 * (b - a), span, dialog, presses, react, ok }' \
    >>"$work/times.txt"
}

: >"$work/times.txt"
: >"$work/problems.txt"
if part install; then
for state in "${states[@]}"; do
  step "install times, $state: $runs rounds of ${kinds[*]}"
  for round in $(seq "$runs"); do
    for kind in "${kinds[@]}"; do run_once "$state" "$kind"; done
  done
done
fi

# "median [min-max]" of a column of the clean runs of one state and kind, minus
# `less`; the runs left out are counted apart (left_out).
stats() {  # STATE KIND COLUMN(3 wall, 4 span, 5 dialog, 7 react; 0: span minus dialog) LESS
  awk -v s="$1" -v k="$2" -v c="$3" -v less="$4" '
    $1 == s && $2 == k && $8 == 1 {
      x = c == 0 ? ($4 == "NaN" || $5 == "NaN" ? "NaN" : $4 - $5) : $c
      if (x != "NaN") v[++n] = x - less
    }
    END {
      if (!n) { print "-"; exit }
      for (i = 2; i <= n; i++) { x = v[i]; for (j = i - 1; j >= 1 && v[j] > x; j--) v[j + 1] = v[j]; v[j + 1] = x }
      m = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
      printf "%.0f [%.0f-%.0f]\n", m, v[1], v[n]
    }' "$work/times.txt"
}
median() { stats "$@" | cut -d' ' -f1; }
left_out() { awk -v s="$1" -v k="$2" '$1 == s && $2 == k && $8 != 1 { n++ } END { print n + 0 }' "$work/times.txt"; }
stats_row() {  # LABEL KIND COLUMN [LESS_KIND]: one cell per state
  local label=$1 kind=$2 column=$3 less_kind=${4:-} cells=() state less
  for state in "${states[@]}"; do
    less=0
    [ -z "$less_kind" ] || less=$(median "$state" "$less_kind" 3 0)
    if [ "$less" = - ]; then cells+=("-"); else cells+=("$(stats "$state" "$kind" "$column" "$less")"); fi
  done
  row "$label" "${cells[@]}"
}
ratio_of_medians() {  # STATE KIND OVER_KIND COLUMN LESS_KIND(or "")
  local less=0 a b
  [ -z "$5" ] || less=$(median "$1" "$5" "$4" 0)
  a=$(median "$1" "$2" "$4" 0) b=$(median "$1" "$3" "$4" 0)
  if [ "$a" = - ] || [ "$b" = - ] || [ "$less" = - ]; then echo "-"; else echo "$(ratio "$((a - less))" "$((b - less))")x"; fi
}

if part install; then
left=$(awk '$8 != 1 { n++ } END { print n + 0 }' "$work/times.txt")
total=$(wc -l <"$work/times.txt")
section "Install time under Wine, ms: median [min-max] of the clean runs of $runs, interleaved, a fresh prefix copy each;" \
  "every figure from process start to process exit ($left of $total runs left out as not clean)"
row "" "cold: no wineserver" "warm: wineserver -p" "hot: a session in use"
for kind in "${kinds[@]}"; do
  stats_row "${kind_label[$kind]}" "$kind" 3
  if [ "$kind" != floor ]; then
    stats_row "  minus the floor's median" "$kind" 3 floor
  fi
  stats_row "  inside Wine: process start to exit" "$kind" 4
  if [[ " ${windowed[*]} " == *" $kind "* ]]; then
    stats_row "    of which until its first window showed" "$kind" 5
    stats_row "    of which after that, to exit" "$kind" 0
    stats_row "    driver's reaction, summed over the presses" "$kind" 7
  fi
  cells=() any=0
  for state in "${states[@]}"; do n=$(left_out "$state" "$kind"); cells+=("$n of $runs"); [ "$n" = 0 ] || any=1; done
  [ $any = 0 ] || row "  runs left out: did not end cleanly or did not install" "${cells[@]}"
done
for peer in nsis-zlib nsis-lzma nsis-zlib-silent nsis-lzma-silent; do
  cells=() raw=()
  for state in "${states[@]}"; do
    cells+=("$(ratio_of_medians "$state" ours "$peer" 3 floor)")
    raw+=("$(ratio_of_medians "$state" ours "$peer" 4 "")")
  done
  row "ours / ${kind_label[$peer]}, host, minus the floor" "${cells[@]}"
  row "ours / ${kind_label[$peer]}, inside Wine" "${raw[@]}"
done
for peer in nsis-zlib nsis-lzma; do
  cells=()
  for state in "${states[@]}"; do
    a=$(median "$state" "$peer" 4 0) b=$(median "$state" "$peer-silent" 4 0)
    if [ "$a" = - ] || [ "$b" = - ]; then cells+=("-"); else cells+=("$((a - b))"); fi
  done
  row "${kind_label[$peer]%%,*}: pages minus silent, inside Wine" "${cells[@]}"
done
row "(host: wall clock on the host of 'wine bench_driver.exe', which starts each program and, for the windowed runs,"
row " presses each button as soon as its window shows: ours Install, Yes to making the directory, No to running"
row " Brindlex; the NSIS pages Next, Install, No to running Brindlex, then it closes itself. Inside Wine: from just"
row " before the process is created to its end, as the driver sees it. The driver looks every 2 ms; its reaction is,"
row " per press, the time from its last look that did not yet see the window to the press: the most the driving"
row " itself adds. Silent runs show no window and answer nothing. Product: $(basename "$real_pe"))"
row "(cold: no wineserver for the prefix; warm: 'wineserver -p' started before; hot: also a program holding a"
row " window and a COM object, so that Wine's desktop process and services are up, as in a session in use)"
if [ -s "$work/problems.txt" ]; then
  row "runs left out: $(wc -l <"$work/problems.txt"), what they printed is in $work/problems.txt"
fi
fi

# ---- The uninstall's round trip under Wine ---------------------------------------------------------
# Brindlex.exe u of the stand-in's installation (the stand-in carries the uninstall),
# Yes to its question and OK to its closing message, to the end of both processes;
# beside its floor (bench/wine/uninstall_floor.cpp) put in place of that Brindlex.exe:
# a bare program of two processes that shows the same two boxes and deletes the same
# things, checking nothing. Both in the same rounds, as the install times are.
if part uninstall; then
step "making the installation the uninstall runs remove"
ubase=$work/base-uninstall
rm -rf "$ubase"
cp -a "$base" "$ubase"
cp "$out/win32-standin/BrindlexSetup.exe" "$ubase/drive_c/bench/BrindlexSetup-standin.exe"
{ WINEPREFIX=$ubase wine 'C:\bench\bench_driver.exe' dialog 'C:\bench\BrindlexSetup-standin.exe' &&
  WINEPREFIX=$ubase wine 'C:\bench\bench_driver.exe' check 'C:\Program Files\Brindlex' "$(stat -c %s "$standin")"; } \
  >"$work/base-uninstall.txt" 2>&1 || { echo "run.sh: the stand-in did not install, see $work/base-uninstall.txt" >&2; exit 1; }
stop_wine "$ubase"
u_kinds=(u-floor u-ours)
: >"$work/problems.txt"
for state in "${states[@]}"; do
  step "uninstall round trips, $state: $runs rounds of ${u_kinds[*]}"
  for round in $(seq "$runs"); do
    for kind in "${u_kinds[@]}"; do run_once "$state" "$kind"; done
  done
done
left=$(awk '$2 ~ /^u-/ && $8 != 1 { n++ } END { print n + 0 }' "$work/times.txt")
total=$(awk '$2 ~ /^u-/ { n++ } END { print n + 0 }' "$work/times.txt")
section "The uninstall's round trip under Wine, ms: median [min-max] of the clean runs of $runs, interleaved, a fresh" \
  "prefix copy each; from starting 'Brindlex.exe u' to the end of both its processes ($left of $total runs left out)"
row "" "cold: no wineserver" "warm: wineserver -p" "hot: a session in use"
stats_row "floor: two processes, the same two boxes and deletions" u-floor 3
stats_row "  inside Wine: start to the end of both" u-floor 4
stats_row "ours: Brindlex.exe u of the stand-in" u-ours 3
stats_row "  inside Wine: start to the end of both" u-ours 4
stats_row "    of which until the question showed and was answered" u-ours 5
stats_row "    driver's reaction, summed over the two presses" u-ours 7
for column in 3 4; do
  cells=() diffs=()
  for state in "${states[@]}"; do
    cells+=("$(ratio_of_medians "$state" u-ours u-floor $column "")")
    a=$(median "$state" u-ours $column 0) b=$(median "$state" u-floor $column 0)
    if [ "$a" = - ] || [ "$b" = - ]; then diffs+=("-"); else diffs+=("$((a - b))"); fi
  done
  where=host; [ $column = 3 ] || where="inside Wine"
  row "ours / floor, $where" "${cells[@]}"
  row "ours minus floor, $where" "${diffs[@]}"
done
row "(the floor asks, copies itself to TEMP and arranges the copy's removal at the restart, starts it and waits"
row " for its word; the copy deletes the links, the group and both keys, says the word, waits for the first to"
row " end, deletes Brindlex.exe, install.log and the folder and shows the closing message. Ours also checks the"
row " log, the keys, the links' targets and every file's identity, holds the folder, tells the shell and renames"
row " the running Brindlex.exe for the restart until its first process has ended)"
if [ -s "$work/problems.txt" ]; then
  row "runs left out: $(wc -l <"$work/problems.txt"), what they printed is in $work/problems.txt"
fi
fi

# ---- The installer's checks ----------------------------------------------------------------------
# SHA-256 of the payload when Install is pressed and of the expansion read back from
# disk, with the installer's own code options, for the real PE and for a 50 MB
# product whose payload compresses as the real PE's does.
if part checks; then
step "timing the installer's checks"
real_payload_size=$(stat -c %s "$out/win32-real/payload/BRINDLEX.EX_")
large_product=52428800
large_payload=$(awk -v p="$real_payload_size" -v s="$product_size" -v l="$large_product" 'BEGIN { printf "%d", l * p / s }')
prefix=$base
section "The installer's checks under Wine, ms: the best of 5 (its SHA-256 built as the installer is, -Oz for the 386)"
row "" "payload, at Install" "expansion, read back" "both"
for sizes in "$product_size $real_payload_size" "$large_product $large_payload"; do
  read -r product_bytes payload_bytes <<<"$sizes"
  if figures=$(WINEPREFIX=$base wine 'C:\bench\digest_bench.exe' 'C:\bench' "$product_bytes" "$payload_bytes" 5 2>/dev/null | tr -d '\r'); then
    payload_ms=$(awk '/^payload/ { print $3 }' <<<"$figures")
    product_ms=$(awk '/^product/ { print $3 }' <<<"$figures")
    row "product of $(grouped "$product_bytes") B, payload of $(grouped "$payload_bytes") B" \
      "$payload_ms ($(awk '/^payload/ { print $5 }' <<<"$figures" | tr -d '(') MB/s)" \
      "$product_ms ($(awk '/^product/ { print $5 }' <<<"$figures" | tr -d '(') MB/s)" \
      "$(awk -v a="$payload_ms" -v b="$product_ms" 'BEGIN { printf "%.1f", a + b }')"
  else
    row "product of $(grouped "$product_bytes") B" "digest_bench.exe failed" "" ""
  fi
done
WINEPREFIX=$base wineserver -k 2>/dev/null || true
fi

# ---- The table ----------------------------------------------------------------------------------
elapsed=$(awk -v a="$started_at" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.0f", b - a }')
echo "Brindlex installer benchmarks, started $started_on"
echo "machine: nproc $(nproc), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(awk '/^MemTotal:/ { printf "%.0f", $2 / 1048576 }' /proc/meminfo) GiB;" \
  "$(. /etc/os-release && echo "$PRETTY_NAME"); $(wine --version); makensis $(makensis -VERSION); $(i686-w64-mingw32-g++ --version | head -1)"
# Two passes: the first finds the widest label of all rows with cells.
awk -F'\t' '
  NR == FNR { if (NF > 1 && $0 !~ /^#/ && length($1) > width) width = length($1); next }
  /^#S / { printf "\n== %s\n", substr($0, 4); next }
  /^#V / { print "  " substr($0, 4); next }
  NF == 1 { print "  " $1; next }
  { printf "  %-*s", width, $1; for (i = 2; i <= NF; i++) printf "  %-30s", $i; printf "\n" }' "$table" "$table" | sed 's/[[:space:]]*$//'
echo
echo "benchmark time: $elapsed s"
