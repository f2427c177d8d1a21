#!/usr/bin/env bash
# End-to-end suite: the real BrindlexSetup.exe under Wine, worked through its own
# window by tests/e2e's driver, on an Xvfb of our own.
#
#   tests/e2e/run.sh BUILD_DIR [NAME...]   (BUILD_DIR: the Windows build, e.g. build/win32)
#
# NAMEs pick scenarios (the driver's, among them "screenshot" and
# "dialog-at-144-dpi", "pe-audit", "reproducible-build"); without any, all run.
#
# One 32-bit prefix is made per run under BUILD_DIR/e2e and copied for each
# scenario; the scenarios named cp932-* get theirs from a second prefix made and run
# under the ja_JP.UTF-8 locale, where Wine's ANSI code page is 932. The full-disk-*
# scenarios get a small tmpfs as drive T: (mounting needs root; elsewhere they are
# skipped, saying why), and so do uninstall-read-only-drive and uninstall-unwritable-tmp,
# whose T: is remounted read-only when the driver asks; for uninstall-copy-folder-linked
# a folder link is made when the driver asks. Prints Wine's start-up time,
# each scenario's time and result and the figures it measured ("figure:" in its
# report), ends with "N passed, N failed, N skipped"; exits non-zero on any failure.
# The pictures of the opened dialog land in BUILD_DIR/dialog.png and, at 144 DPI,
# BUILD_DIR/dialog-144dpi.png.
set -uo pipefail

if [ $# -lt 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 BUILD_DIR [SCENARIO...]" >&2
  exit 2
fi
build_dir=$(cd "$1" && pwd)
shift
chosen=" $* "
wanted() { [ "$chosen" = "  " ] || [[ $chosen == *" $1 "* ]]; }
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
source "$source_dir/scripts/wine.sh"
work=$build_dir/e2e
installer=$build_dir/BrindlexSetup.exe
driver=$build_dir/tests/e2e/e2e_driver.exe
planted_dll=$build_dir/tests/e2e/LZ32.DLL
standin=$build_dir/payload/product/Brindlex.exe
windows95_list=$source_dir/tests/e2e/win95-exports.txt

passed=0
failed=0
skipped=0
xvfb_pid=
prefixes_in_use=()
mounts_in_use=()

pass() { passed=$((passed + 1)); printf '  %-34s PASS %6s s\n' "$1" "$2"; }
fail() {
  failed=$((failed + 1))
  printf '  %-34s FAIL %6s s\n' "$1" "$2"
  [ $# -gt 2 ] && printf '%s\n' "$3" | sed 's/^/      /'
  return 0
}
skip() {
  skipped=$((skipped + 1))
  printf '  %-34s SKIP %6s s  (%s)\n' "$1" "$2" "$3"
}
summary() { echo "$passed passed, $failed failed, $skipped skipped"; }
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

cleanup() {
  for prefix in "${prefixes_in_use[@]}"; do
    [ -d "$prefix" ] && WINEPREFIX=$prefix wineserver -k 2>/dev/null
  done
  for disk in "${mounts_in_use[@]}"; do
    mountpoint -q "$disk" && umount "$disk"
  done
  stop_xvfb
  return 0
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ---- Tools ----------------------------------------------------------------------------
missing=()
for tool in wine wineserver Xvfb lnkinfo import identify cmake i686-w64-mingw32-objdump xmllint; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
for file in "$installer" "$driver" "$planted_dll" "$standin" "$windows95_list" "$wine_fonts/sserife.fon" "$wine_fonts/marlett.ttf"; do
  [ -f "$file" ] || missing+=("$file")
done
# The code-page-932 scenarios need its locale (scripts/wine.sh).
want_cp932=
{ [ "$chosen" = "  " ] || [[ $chosen == *" cp932-"* ]]; } && want_cp932=1
if [ -n "$want_cp932" ] && ! have_cp932_locale; then
  missing+=("locale $cp932_locale")
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "missing (run scripts/setup.sh and build $build_dir): ${missing[*]}"
  echo "0 passed, 1 failed, 0 skipped"
  exit 1
fi

# The product the build embedded: the packager's file, else the stand-in.
product=$(sed -n 's/^BRINDLEX_EXE:[A-Z]*=//p' "$build_dir/CMakeCache.txt" 2>/dev/null)
[ -n "$product" ] || product=$standin
# The scenarios that meet the stand-in's own window (or its staying open when started
# with t), and the one whose closing message is the stand-in's, which gives the
# uninstall no settings to remove: with a packager's product they are skipped by
# name, the others hold for any product that carries the uninstall.
standin_scenarios=" run-brindlex-yes product-entries executable-running uninstall-startup-running"
standin_scenarios+=" uninstall-startup-running-cancel uninstall-second-installation "
needs_standin() { [ "$product" != "$standin" ] && [[ $standin_scenarios == *" $1 "* ]]; }


# A small disk left mounted by an interrupted run would be emptied by rm, not removed.
if [ -d "$work" ]; then
  findmnt -rn -o TARGET | awk -v w="$work/" 'index($0, w) == 1' | sort -r | while read -r disk; do umount "$disk"; done
fi
rm -rf "$work"
mkdir -p "$work/scenarios"
wine_environment "$work/home"

# ---- Display ------------------------------------------------------------------------
if ! start_xvfb "$work"; then
  echo "0 passed, 1 failed, 0 skipped"
  exit 1
fi
echo "Xvfb on display $DISPLAY (pid $xvfb_pid)"

# ---- A clean second build, to compare with the first (runs meanwhile) -----------------
rebuild_dir=$work/rebuild
rebuild_pid=
wanted reproducible-build && (
  toolchain=$(sed -n 's/^CMAKE_TOOLCHAIN_FILE:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
  case $toolchain in /*) ;; *) toolchain=$source_dir/$toolchain ;; esac
  extra=()
  [ "$product" != "$standin" ] && extra+=("-DBRINDLEX_EXE=$product")
  grep -q '^BRINDLEX_EXE_UNCHECKED:BOOL=ON$' "$build_dir/CMakeCache.txt" && extra+=(-DBRINDLEX_EXE_UNCHECKED=ON)
  nice cmake -S "$source_dir" -B "$rebuild_dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" "${extra[@]}" &&
    nice cmake --build "$rebuild_dir" -j2
) >"$work/rebuild.log" 2>&1 &
wanted reproducible-build && rebuild_pid=$!

# ---- The prefixes -------------------------------------------------------------------------
# What every prefix has beside wineboot's making: fonts, settings, the suite's files.
furnish_prefix() {  # PREFIX
  local prefix=$1
  furnish_wine_prefix "$prefix"
  local suite=$prefix/drive_c/e2e
  mkdir -p "$suite/expected" "$suite/tmp" "$suite/out"
  cp "$installer" "$driver" "$suite/"
  cp "$product" "$suite/expected/Brindlex.exe"
}

base=$work/prefix
prefixes_in_use+=("$base")
# The code-page-932 prefix is made meanwhile, in its locale from the start.
cp932_base=$work/prefix-cp932
cp932_pid=
if [ -n "$want_cp932" ]; then
  prefixes_in_use+=("$cp932_base")
  (
    export LANG=$cp932_locale LC_ALL=$cp932_locale
    WINEPREFIX=$cp932_base wineboot -i && furnish_prefix "$cp932_base" && WINEPREFIX=$cp932_base wineserver -w
  ) >"$work/wineboot-cp932.log" 2>&1 &
  cp932_pid=$!
fi
started=$(now)
if ! WINEPREFIX=$base wineboot -i >"$work/wineboot.log" 2>&1; then
  echo "wineboot failed:"; cat "$work/wineboot.log"
  echo "0 passed, 1 failed, 0 skipped"
  exit 1
fi
booted=$(since "$started")
furnish_prefix "$base"
scenarios=$(WINEPREFIX=$base wine 'C:\e2e\e2e_driver.exe' --list 2>/dev/null | tr -d '\r')
WINEPREFIX=$base wineserver -w
echo "Wine start-up: wineboot ${booted} s, prefix ready (settings, files, server ended) $(since "$started") s"

# ---- Scenarios ---------------------------------------------------------------------------
# Each runs the driver in its own copy of a prefix; its report is the driver's output.
scenario_prefix=
scenario_locale=()   # the environment a cp932 scenario's Wine runs with
prepare() {  # NAME [FROM]
  local name=$1 from=${2:-$base}
  scenario_prefix=$work/scenarios/$name/prefix
  mkdir -p "$scenario_prefix"
  # The system folder's 500 MB of DLLs are only read: hard links do for them.
  (cd "$from" && tar --exclude=./drive_c/windows/system32 -cf - .) | (cd "$scenario_prefix" && tar -xf -)
  cp -al "$from/drive_c/windows/system32" "$scenario_prefix/drive_c/windows/system32"
  prefixes_in_use+=("$scenario_prefix")
}

cp932_ready=
cp932_problem=
wait_for_cp932_prefix() {
  [ -n "$cp932_ready$cp932_problem" ] && return
  if wait "$cp932_pid"; then cp932_ready=1
  else cp932_problem="the code-page-932 prefix could not be made: $(tail -5 "$work/wineboot-cp932.log")"
  fi
}

# A tmpfs of the scenario's own as drive T:, filled so that ROOM bytes stay free
# (tmpfs gives space in pages of 4 KiB). Sets disk_skip when mounting is not
# permitted here, disk_problem when the disk did not come out as meant.
disk_skip=
disk_problem=
small_disk() {  # ROOM
  local room=$1 disk=$work/scenarios/$name/disk error
  disk_skip= disk_problem=
  if [ "$(id -u)" -ne 0 ]; then
    disk_skip="mounting a tmpfs needs root"
    return 1
  fi
  mkdir -p "$disk"
  local size=$((room + 16 * 4096))
  if ! error=$(mount -t tmpfs -o "size=$size,mode=0755" tmpfs "$disk" 2>&1); then
    error=${error%%$'\n'*}
    disk_skip="mounting a tmpfs is not permitted here: ${error:-mount failed}"
    return 1
  fi
  mounts_in_use+=("$disk")
  head -c $((size - room)) /dev/zero >"$disk/filler" 2>/dev/null
  local free
  free=$(stat -f -c '%a * %S' "$disk")
  free=$((free))
  if [ "$free" -ne "$room" ]; then
    disk_problem="the small disk has $free bytes free after its filler, meant $room"
    return 1
  fi
  ln -s "$disk" "$scenario_prefix/dosdevices/t:"
}

release_small_disk() {
  local disk=$work/scenarios/$name/disk
  mountpoint -q "$disk" 2>/dev/null && umount "$disk"
  return 0
}

# The room each full-disk scenario's T: has: one page short of the product, or the product's pages exactly.
product_pages=$(( ($(stat -c %s "$product") + 4095) / 4096 ))
disk_room() {  # NAME
  case $1 in
    full-disk-product) echo $(( (product_pages - 1) * 4096 )) ;;
    uninstall-*) echo $((1024 * 1024)) ;;
    *) echo $((product_pages * 4096)) ;;
  esac
}

finish() {  # NAME START STATUS
  local name=$1 start=$2 status=$3 report=$scenario_prefix/drive_c/e2e/out/$1.txt
  WINEPREFIX=$scenario_prefix wineserver -k 2>/dev/null
  local figures
  figures=$(sed -n 's/^  figure: /      /p' "$report" 2>/dev/null | tr -d '\r')
  if [ "$status" -eq 0 ] && grep -q 'RESULT PASS' "$report" 2>/dev/null; then
    pass "$name" "$(since "$start")"
    [ -n "$figures" ] && printf '%s\n' "$figures"
    rm -rf "$scenario_prefix"
  else
    local why
    why=$(grep -h 'FAIL' "$report" 2>/dev/null || true)
    [ -n "$why" ] || why=$(tail -20 "$work/scenarios/$name/driver.log")
    fail "$name" "$(since "$start")" "$why"
    [ -n "$figures" ] && printf '%s\n' "$figures"
  fi
  return 0
}

# The driver, answering the one thing it may ask that it cannot do inside Wine: when
# it writes out/REQUEST, ANSWER runs with that file, and out/DONE is made, or
# out/FAILED holds why not.
run_driver_answering() {  # NAME REQUEST ANSWER DONE FAILED
  local name=$1 out=$scenario_prefix/drive_c/e2e/out error
  run_driver "$name" &
  local driver_pid=$!
  while kill -0 "$driver_pid" 2>/dev/null; do
    if [ -e "$out/$2" ]; then
      if error=$("$3" "$out/$2" 2>&1); then touch "$out/$4"
      else printf '%s\n' "$error" >"$out/$5"
      fi
      break
    fi
    sleep 0.1
  done
  wait "$driver_pid"
}

# The driver on a small disk, which it may ask to be remounted read-only.
remount_read_only() { mount -o remount,ro "$work/scenarios/$name/disk"; }
run_driver_on_disk() {  # NAME
  run_driver_answering "$1" make-read-only remount_read_only read-only read-only-failed
}

# A folder link: the request's two lines are the link's Unix path and its target's.
# A symbolic link is what Wine shows as a folder that is a reparse point (Wine 8
# makes neither a junction nor a symbolic link itself).
make_folder_link() {  # REQUEST
  local link target
  { read -r link; read -r target; } <"$1"
  ln -s -- "$target" "$link"
}

run_driver() {  # NAME [extra DLL overrides]
  local name=$1 overrides=${2:-}
  env "${scenario_locale[@]}" WINEPREFIX=$scenario_prefix WINEDLLOVERRIDES="${overrides}winemenubuilder.exe=d" \
    timeout 180 wine 'C:\e2e\e2e_driver.exe' "$name" >"$work/scenarios/$name/driver.log" 2>&1
}

# A scenario that leaves removals to the next start of Windows lists them in its
# out/after-restart.txt: the prefix is restarted (wineboot -r carries out the
# pending removals, as a restart of Windows does) and the driver, run again with
# --after-restart, checks that each is gone. Its report goes on in the same file.
restart_and_check() {  # NAME
  local name=$1 log=$work/scenarios/$1/driver.log
  env "${scenario_locale[@]}" WINEPREFIX=$scenario_prefix timeout 60 wineboot -r >>"$log" 2>&1 || return 1
  env "${scenario_locale[@]}" WINEPREFIX=$scenario_prefix WINEDLLOVERRIDES="winemenubuilder.exe=d" \
    timeout 60 wine 'C:\e2e\e2e_driver.exe' "$name" --after-restart >>"$log" 2>&1
}

# The links read by an independent parser of the link format, its ANSI strings in
# CODEPAGE; EXECUTABLE in UTF-8.
check_links_with_lnkinfo() {  # NAME EXECUTABLE CODEPAGE
  local name=$1 exe=$2 codepage=$3 programs problems=
  programs=$(find "$scenario_prefix/drive_c/users" -type d -path '*/Start Menu/Programs' | head -1)
  local link path arguments description
  for link in "Brindlex/Brindlex.lnk|" "StartUp/Brindlex.lnk|t"; do
    path=$programs/${link%%|*}
    local parsed=$work/scenarios/$name/${link%%/*}.lnkinfo
    if ! lnkinfo -c "$codepage" "$path" >"$parsed" 2>&1; then
      problems+="lnkinfo cannot read $path"$'\n'
      continue
    fi
    local target
    target=$(sed -n 's/^\tLocal path[[:space:]]*: //p' "$parsed")
    arguments=$(sed -n 's/^\tCommand line arguments[[:space:]]*: //p' "$parsed")
    description=$(sed -n 's/^\tDescription[[:space:]]*: //p' "$parsed")
    [ "${target,,}" = "${exe,,}" ] || problems+="lnkinfo: ${link%%|*} local path \"$target\", expected \"$exe\""$'\n'
    [ "$arguments" = "${link#*|}" ] || problems+="lnkinfo: ${link%%|*} arguments \"$arguments\", expected \"${link#*|}\""$'\n'
    [ -z "$description" ] || problems+="lnkinfo: ${link%%|*} description \"$description\", expected none"$'\n'
  done
  [ -z "$problems" ] && return 0
  printf '%s' "$problems" | sed 's/^/  FAIL: /' >>"$scenario_prefix/drive_c/e2e/out/$name.txt"
  return 1
}

# The scenarios that hold the opened dialog for its picture: the name, the picture
# in BUILD_DIR, and the screen's DPI set in the scenario's prefix (empty: Wine's own, 96).
shot_scenarios=("screenshot|dialog.png|" "dialog-at-144-dpi|dialog-144dpi.png|144")

run_screenshot() {  # NAME PICTURE [DPI]
  local name=$1 picture=$build_dir/$2 dpi=${3:-} start
  start=$(now)
  prepare $name
  local out=$scenario_prefix/drive_c/e2e/out log=$work/scenarios/$name/driver.log
  # Wine takes the screen's DPI from the user's LogPixels when a process starts.
  if [ -n "$dpi" ] && ! WINEPREFIX=$scenario_prefix wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels \
      /t REG_DWORD /d "$dpi" /f >"$log" 2>&1; then
    fail "$name" "$(since "$start")" "cannot set LogPixels to $dpi: $(tail -3 "$log")"
    return
  fi
  WINEPREFIX=$scenario_prefix timeout 180 wine explorer /desktop=brindlex-e2e,1024x768 \
    'C:\e2e\e2e_driver.exe' $name >>"$log" 2>&1 &
  local desktop_pid=$! shot_status=1
  for _ in $(seq 300); do
    [ -e "$out/shot-ready" ] && break
    sleep 0.1
  done
  if [ -e "$out/shot-ready" ] && import -display "$DISPLAY" -window root "$picture" 2>>"$log"; then
    touch "$out/shot-taken"
    local geometry colours
    geometry=$(identify -format '%wx%h' "$picture")
    colours=$(identify -format '%k' "$picture")
    if [ "$geometry" = 1024x768 ] && [ "$colours" -gt 8 ]; then
      shot_status=0
    else
      echo "  FAIL: the screenshot is ${geometry} with ${colours} colours" >>"$out/$name.txt"
    fi
  fi
  # The desktop stays up after the driver; its report file tells the result.
  for _ in $(seq 300); do
    grep -q RESULT "$out/$name.txt" 2>/dev/null && break
    sleep 0.1
  done
  WINEPREFIX=$scenario_prefix wineserver -k 2>/dev/null
  wait $desktop_pid 2>/dev/null
  finish $name "$start" $shot_status
}

takes_picture() {  # NAME
  local shot
  for shot in "${shot_scenarios[@]}"; do [ "${shot%%|*}" = "$1" ] && return 0; done
  return 1
}

echo "Scenarios:"
for name in $scenarios; do
  takes_picture "$name" && continue
  wanted "$name" || continue
  start=$(now)
  if needs_standin "$name"; then
    skip "$name" "$(since "$start")" "needs the stand-in's window; this build embeds $product"
    continue
  fi
  scenario_locale=()
  if [[ $name == cp932-* ]]; then
    wait_for_cp932_prefix
    if [ -n "$cp932_problem" ]; then
      fail "$name" "$(since "$start")" "$cp932_problem"
      continue
    fi
    scenario_locale=(LANG=$cp932_locale LC_ALL=$cp932_locale)
    prepare "$name" "$cp932_base"
  else
    prepare "$name"
  fi
  case $name in
    planted-lz32)
      cp "$planted_dll" "$scenario_prefix/drive_c/e2e/LZ32.DLL"
      run_driver "$name" "lz32=n,b;"
      ;;
    full-disk-*|uninstall-read-only-drive|uninstall-unwritable-tmp)
      if small_disk "$(disk_room "$name")"; then
        run_driver_on_disk "$name"
      elif [ -n "$disk_skip" ]; then
        release_small_disk
        rm -rf "$scenario_prefix"
        skip "$name" "$(since "$start")" "$disk_skip"
        continue
      else
        release_small_disk
        fail "$name" "$(since "$start")" "$disk_problem"
        continue
      fi
      ;;
    uninstall-copy-folder-linked) run_driver_answering "$name" make-link make_folder_link link-made link-failed ;;
    *) run_driver "$name" ;;
  esac
  status=$?
  if [ $status -eq 0 ] && [ -e "$scenario_prefix/drive_c/e2e/out/after-restart.txt" ]; then
    restart_and_check "$name" || status=1
  fi
  if [ $status -eq 0 ]; then
    case $name in
      default-installation)
        check_links_with_lnkinfo "$name" 'c:\program files\Brindlex\Brindlex.exe' windows-1252 || status=1 ;;
      cp932-directory-ending-in-5c)  # its last installation, into C:\e2e\re表 (E8 A1 A8 in UTF-8)
        check_links_with_lnkinfo "$name" $'C:\\e2e\\re\xe8\xa1\xa8\\Brindlex.exe' windows-932 || status=1 ;;
    esac
  fi
  finish "$name" "$start" $status
  release_small_disk
done
for shot in "${shot_scenarios[@]}"; do
  IFS='|' read -r name picture dpi <<<"$shot"
  wanted "$name" && run_screenshot "$name" "$picture" "$dpi"
done

# ---- The executable itself ----------------------------------------------------------------
# The checks below read the installer's headers as objdump prints them, once.
pe_audit() {
  local dump=$pe_dump problems=
  grep -q 'Magic[[:space:]]*010b[[:space:]]*(PE32)' <<<"$dump" || problems+="not PE32"$'\n'
  grep -q 'Subsystem[[:space:]]*00000002[[:space:]]*(Windows GUI)' <<<"$dump" || problems+="not the GUI subsystem"$'\n'
  local field
  for field in MajorOSystemVersion:4 MinorOSystemVersion:0 MajorSubsystemVersion:4 MinorSubsystemVersion:0; do
    grep -q "^${field%%:*}[[:space:]]*${field#*:}\$" <<<"$dump" ||
      problems+="${field%%:*} is $(sed -n "s/^${field%%:*}[[:space:]]*//p" <<<"$dump"), expected ${field#*:}"$'\n'
  done
  # Exactly these, each once; LZ32 is loaded from the system folder by full path at
  # run time, so an import of it would be looked for beside the installer first.
  local imports expected=$'ADVAPI32.DLL\nKERNEL32.DLL\nOLE32.DLL\nSHELL32.DLL\nUSER32.DLL'
  imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | tr -d '\r' | LC_ALL=C sort -f)
  [ "${imports^^}" = "$expected" ] ||
    problems+="imports from: ${imports//$'\n'/ }"$'\n'"expected exactly: ${expected//$'\n'/ }"$'\n'
  problems+=$(check_resources "$installer")
  [ -z "$problems" ] && return 0
  printf '%s' "$problems"
  return 1
}

# Every resource as "type name language", from objdump's listing of the resource
# directory (three levels of tables, deeper ones indented further).
resource_list() {
  i686-w64-mingw32-objdump -p "$1" | awk '
    function hex(text,   value, i) {
      value = 0
      for (i = 1; i <= length(text); i++) value = value * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
      return value
    }
    /^The .rsrc Resource Directory section:/ { inside = 1; next }
    !inside || !/ Entry: / { next }
    {
      match($0, /^[0-9a-f]+ +/); depth = (RLENGTH - 6) / 2
      if (match($0, /\]: [^,]+,/)) key = substr($0, RSTART + 3, RLENGTH - 4)
      else if (match($0, /ID: 0x[0-9a-f]+/)) key = hex(substr($0, RSTART + 6, RLENGTH - 6))
      level[depth] = key
      if (depth == 2) {
        type = level[0]
        if (type == 3) type = "ICON"; else if (type == 5) type = "DIALOG"; else if (type == 14) type = "GROUP_ICON"
        else if (type == 24) type = "MANIFEST"
        print type, level[1], level[2]
      }
    }' | sort
}

check_resources() {
  local listing expected
  listing=$(resource_list "$1")
  expected=$'COMPRESSED BRINDLEX.EX_ 1033\nDIALOG 101 1033\nDIGEST BRINDLEX.EX_ 1033\nGROUP_ICON 102 1033\nICON 1 1033\nMANIFEST 1 1033'
  [ "$listing" = "$expected" ] ||
    printf 'resources (type name language) are:\n%s\nexpected:\n%s\n' "$listing" "$expected"
  check_manifest "$1"
  [ -s "$work/manifest.xml" ] && check_manifest_changes "$work/manifest.xml"
}

# The bytes of the resource with numbered TYPE and NAME (its first language), found
# through the leaf objdump lists for it and the file offset of .rsrc.
resource_bytes() {  # FILE TYPE NAME
  local dump leaf rsrc base
  dump=$(i686-w64-mingw32-objdump -p "$1")
  leaf=$(awk -v want_type="$2" -v want_name="$3" '
    function hex(text,   value, i) {
      value = 0
      for (i = 1; i <= length(text); i++) value = value * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
      return value
    }
    /^The .rsrc Resource Directory section:/ { inside = 1; next }
    !inside { next }
    / Entry: / {
      match($0, /^[0-9a-f]+ +/); depth = (RLENGTH - 6) / 2
      key = match($0, /ID: 0x[0-9a-f]+/) ? hex(substr($0, RSTART + 6, RLENGTH - 6)) : "named"
      level[depth] = key
    }
    / Leaf: / && level[0] == want_type && level[1] == want_name {
      match($0, /Addr: 0x[0-9a-f]+/); address = hex(substr($0, RSTART + 8, RLENGTH - 8))
      match($0, /Size: 0x[0-9a-f]+/); print address, hex(substr($0, RSTART + 8, RLENGTH - 8)); exit
    }' <<<"$dump")
  [ -n "$leaf" ] || return 1
  base=$(awk '$1 == "ImageBase" { print $2 }' <<<"$dump")
  rsrc=$(i686-w64-mingw32-objdump -h "$1" | awk '$2 == ".rsrc" { print $4, $6 }')
  set -- "$1" ${leaf} ${rsrc}
  tail -c +$((0x$5 + $2 - (0x$4 - 0x$base) + 1)) "$1" | head -c "$3"
}

# The application manifest: XML that Windows XP's loader takes too (pure ASCII, no
# byte order mark, nothing but the assembly and its identity in XP's asm.v1
# namespace, no element declaring more than one namespace), asking for
# administrator rights without access to other programs' windows, naming the
# Windows versions it was made for and declaring itself system DPI aware.
check_manifest() {  # FILE
  local manifest=$work/manifest.xml
  if ! resource_bytes "$1" 24 1 >"$manifest" || [ ! -s "$manifest" ]; then
    echo "no manifest resource (type 24, id 1)"
    return
  fi
  check_manifest_text "$manifest"
}

# The ids of the Windows versions the installer was made for, as Windows defines them.
supported_os=(
  "e2011457-1546-43c5-a5fe-008deee3d3f0|Windows Vista"
  "35138b9a-5d96-4fbd-8e2d-a2440225f93a|Windows 7"
  "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38|Windows 8"
  "1f676c76-80e1-4239-95bb-83d0f6d0da78|Windows 8.1"
  "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a|Windows 10 and 11"
)

check_manifest_text() {  # MANIFEST
  local manifest=$1
  if LC_ALL=C grep -q '[^[:print:][:space:]]' "$manifest" || [ "$(head -c 5 "$manifest")" != '<?xml' ]; then
    echo "the manifest is not plain ASCII beginning with its XML declaration (a byte order mark?)"
  fi
  local error
  if ! error=$(xmllint --noout "$manifest" 2>&1); then
    printf 'the manifest is not well-formed XML:\n%s\n' "$error"
    return
  fi
  local v1="namespace-uri()='urn:schemas-microsoft-com:asm.v1'" v3="namespace-uri()='urn:schemas-microsoft-com:asm.v3'"
  local compat="namespace-uri()='urn:schemas-microsoft-com:compatibility.v1'"
  local settings="namespace-uri()='http://schemas.microsoft.com/SMI/2005/WindowsSettings'"
  local assembly="/*[local-name()='assembly' and $v1 and @manifestVersion='1.0']"
  local request="$assembly/*[local-name()='trustInfo' and $v3]"
  request+="/*[local-name()='security' and $v3]/*[local-name()='requestedPrivileges' and $v3]"
  request+="/*[local-name()='requestedExecutionLevel' and $v3]"
  local os="$assembly/*[local-name()='compatibility' and $compat]/*[local-name()='application' and $compat]"
  os+="/*[local-name()='supportedOS' and $compat]"
  local aware="$assembly/*[local-name()='application' and $v3]/*[local-name()='windowsSettings' and $v3]"
  aware+="/*[local-name()='dpiAware' and $settings]"
  # Each check: an XPath that must hold, and what the manifest lacks when it does not.
  local checks=(
    "count(//*[local-name()='requestedExecutionLevel'])=1|one requestedExecutionLevel"
    "count($request)=1|the requestedExecutionLevel in assembly (asm.v1) / trustInfo / security / requestedPrivileges (asm.v3)"
    "$request/@level='requireAdministrator'|level requireAdministrator"
    "$request/@uiAccess='false'|uiAccess false"
    "count(/*/*[local-name()='assemblyIdentity' and $v1 and @type='win32' and @name and @version])=1|an assemblyIdentity with type win32, name and version"
    "count(//*[local-name()='supportedOS'])=${#supported_os[@]}|exactly ${#supported_os[@]} supportedOS ids"
  )
  local entry
  for entry in "${supported_os[@]}"; do
    checks+=("count($os[@Id='{${entry%%|*}}'])=1|the supportedOS id of ${entry#*|} once, in assembly / compatibility / application (compatibility.v1)")
  done
  # Windows reads the value without regard to case; a dpiAwareness (Windows 10 1607
  # and later) would take the place of dpiAware.
  checks+=(
    "count(//*[local-name()='dpiAware' or local-name()='dpiAwareness'])=1|one DPI awareness setting, and that a dpiAware"
    "count($aware)=1|the dpiAware in assembly / application / windowsSettings (asm.v3), in the 2005 WindowsSettings namespace"
    "translate(normalize-space($aware), 'TRUE', 'true')='true'|dpiAware true (system aware)"
    "count(//*[$v1 and local-name()!='assembly' and local-name()!='assemblyIdentity'])=0|an asm.v1 namespace holding only the assembly and its identity (Windows XP refuses to start a program over an asm.v1 element it does not know)"
  )
  local check
  for check in "${checks[@]}"; do
    [ "$(xmllint --xpath "boolean(${check%%|*})" "$manifest" 2>&1)" = true ] ||
      echo "the manifest lacks ${check#*|}"
  done
  [ "$(grep -o 'xmlns[:=][^ >]*' "$manifest" | sort | uniq -d)" = "" ] ||
    echo "the manifest declares a namespace twice (Windows XP SP2 may restart on it)"
  # Windows XP SP2's loader corrupts its memory on an element carrying two namespace
  # declarations (KB921337): each start tag may carry one.
  local crowded
  crowded=$(tr '\n' ' ' <"$manifest" | grep -o '<[^!?/][^>]*>' |
    awk '{ if (gsub(/[[:space:]]xmlns(:[^=[:space:]]+)?[[:space:]]*=/, "&") > 1) print }')
  [ -z "$crowded" ] ||
    printf 'the manifest declares more than one namespace on one element (Windows XP SP2 restarts on it):\n%s\n' "$crowded"
}

# Each check of the manifest is shown to fail on a copy changed just so: words its
# complaint must contain, then the change (a sed script). The copies and what the
# checks said of each are kept in $work/manifest-copies.
manifest_changes=(
  "the supportedOS id of Windows 8.1|s/83d0f6d0da78/83d0f6d0da79/"
  "exactly 5 supportedOS ids|/8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a/d"
  "exactly 5 supportedOS ids|s|</application>|<supportedOS Id=\"{00000000-0000-0000-0000-000000000000}\"/>&|"
  "the supportedOS id of Windows 7 once|s/e2011457-1546-43c5-a5fe-008deee3d3f0/35138b9a-5d96-4fbd-8e2d-a2440225f93a/"
  "the supportedOS id of Windows Vista once|s/compatibility\.v1/compatibility.v2/"
  "dpiAware true|s|>true<|>false<|"
  "dpiAware true|s|>true<|>true/pm<|"
  "the dpiAware in assembly / application / windowsSettings|s|http://schemas|https://schemas|"
  "one DPI awareness setting|s|</asmv3:windowsSettings>|<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">system</dpiAwareness>&|"
  "an asm.v1 namespace holding only|s|asmv3:windowsSettings>|windowsSettings>|g"
  "an asm.v1 namespace holding only|s|<compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\">|<compatibility>|"
  "more than one namespace on one element|s|xmlns:asmv3=\"urn:schemas-microsoft-com:asm.v3\"|& xmlns=\"urn:schemas-microsoft-com:asm.v3\"|"
  "more than one namespace on one element|s|<trustInfo xmlns=|<trustInfo xmlns:ms_asmv3=\"urn:schemas-microsoft-com:asm.v3\" xmlns=|"
)

check_manifest_changes() {  # MANIFEST
  local original=$1 copies=$work/manifest-copies entry index=0
  rm -rf "$copies"
  mkdir -p "$copies"
  # A manifest that fails a check itself is reported as such, and shows nothing here.
  [ -z "$(check_manifest_text "$original")" ] || return 0
  for entry in "${manifest_changes[@]}"; do
    index=$((index + 1))
    local complaint=${entry%%|*} change=${entry#*|} copy=$copies/$index.xml
    sed -e "$change" "$original" >"$copy"
    if cmp -s "$original" "$copy"; then
      echo "manifest change $index ($change) no longer changes the manifest"
    else
      check_manifest_text "$copy" >"$copies/$index.txt"
      grep -qF -- "$complaint" "$copies/$index.txt" ||
        echo "the manifest checks pass change $index ($change): no \"$complaint\" in: $(tr '\n' ' ' <"$copies/$index.txt")"
    fi
  done
}

# The security flags and relocations address-space randomisation and DEP need.
pe_hardening() {
  local dump=$pe_dump problems=
  grep -q '^[[:space:]]*DYNAMIC_BASE$' <<<"$dump" || problems+="DllCharacteristics lacks DYNAMIC_BASE"$'\n'
  grep -q '^[[:space:]]*NX_COMPAT$' <<<"$dump" || problems+="DllCharacteristics lacks NX_COMPAT"$'\n'
  grep -q '^[[:space:]]*relocations stripped$' <<<"$dump" && problems+="relocations stripped"$'\n'
  grep -qE '^Entry 5 [0-9a-f]{8} 0*[1-9a-f][0-9a-f]* Base Relocation Directory' <<<"$dump" ||
    problems+="no base relocations"$'\n'
  [ -z "$problems" ] && return 0
  printf '%s' "$problems"
  return 1
}

# Windows 95 runs on a 386: the code holds no instruction that came later (cmov and
# the long nop of the Pentium Pro, the 486's bswap, cmpxchg and xadd, cpuid, rdtsc,
# MMX and SSE). The read-only data shares .text and is disassembled with it; text
# and pointers there do not decode to these (the SHA-256 tables, which would, stand
# in .data).
pe_instruction_set() {
  local later
  later=$(i686-w64-mingw32-objdump -d -j .text "$installer" |
    grep -E $'\t(cmov|fcmov|fu?comi|nop[lw]|bswap|cmpxchg|xadd|cpuid|rdtsc)|%x?mm[0-9]' | head -3)
  [ -z "$later" ] && return 0
  printf 'instructions the 386 lacks:\n%s\n' "$later"
  return 1
}

# Windows 95 must load both programs: each function they import by name is on the
# list of those it exports (tests/e2e/win95-exports.txt), and none is imported by
# ordinal. A packager's product is held to it too, but only told what the first
# Windows 95 lacks (a C runtime's DLL, most often): whether it must start there is
# the packager's to say.
import_list() {  # FILE: "DLL function", the DLL in upper case; "DLL #n" by ordinal
  i686-w64-mingw32-objdump -p "$1" | tr -d '\r' | awk '
    /^\tDLL Name: / { dll = toupper($3); next }
    /^$/ { dll = "" }
    dll != "" && /^\t[0-9a-f]+\t/ {
      if (NF >= 3 && $3 !~ /^</) print dll, $3; else print dll, "#" $2
    }'
}

pe_windows95_imports() {  # FILE
  local unknown
  unknown=$(LC_ALL=C comm -23 <(import_list "$1" | LC_ALL=C sort -u) \
    <(sed -e 's/#.*//' -e 's/[[:space:]]*$//' -e '/^$/d' "$windows95_list" | LC_ALL=C sort -u))
  [ -z "$unknown" ] && return 0
  printf '%s imports what Windows 95 lacks (not in %s):\n%s\n' "${1#"$build_dir"/}" \
    "${windows95_list#"$source_dir"/}" "$unknown"
  return 1
}

# The installer's own bytes, the file less its payload and any signature: a figure,
# printed, not a pass or fail (the benchmark's size table
# breaks it down).
pe_own_size() {
  local dump=$pe_dump payload signature
  payload=$(awk '/: BRINDLEX\.EX_, / { named = 1 } named && / Leaf: / { sub(/.*Size: 0x/, ""); sub(/,.*/, ""); print; exit }' <<<"$dump")
  signature=$(sed -n 's/^Entry 4 [0-9a-f]\{8\} \([0-9a-f]\{8\}\) Security Directory.*/\1/p' <<<"$dump")
  [ -n "$payload" ] || return 0
  echo "  the installer less its payload ($((0x$payload)) B) and signature ($((0x${signature:-0})) B):" \
    "$(($(stat -c %s "$installer") - 0x$payload - 0x${signature:-0})) B"
}

# The product embedded (the stand-in or the packager's): a 32-bit GUI program with the
# same protections, carrying the uninstall's mark (uninstall/marker.h).
uninstall_marker=$(sed -n 's/^#define kUninstallMarkerText "\(.*\)"$/\1/p' "$source_dir/uninstall/marker.h")
pe_product() {
  local dump
  dump=$(i686-w64-mingw32-objdump -p "$product")
  {
    grep -q 'Magic[[:space:]]*010b[[:space:]]*(PE32)' <<<"$dump" || echo "not PE32"
    grep -q 'Subsystem[[:space:]]*00000002[[:space:]]*(Windows GUI)' <<<"$dump" || echo "not a GUI program"
    pe_dump=$dump  # the group runs in a subshell of its own: the installer's dump is not lost
    pe_hardening
    [ -n "$uninstall_marker" ] && grep -qaF "$uninstall_marker" "$product" ||
      echo "it does not carry the uninstall's mark (\"$uninstall_marker\")"
    [ "$product" != "$standin" ] || pe_windows95_imports "$product"
  } | sed "s|^|the product ${product#"$build_dir"/}: |" | grep . && return 1
  return 0
}

echo "The executable:"
start=$(now)
wanted pe-audit && pe_dump=$(i686-w64-mingw32-objdump -p "$installer")
if ! wanted pe-audit; then :
elif problems=$(ok=0; pe_audit || ok=1; pe_hardening || ok=1; pe_instruction_set || ok=1
    pe_windows95_imports "$installer" || ok=1; pe_product || ok=1; exit $ok); then pass pe-audit "$(since "$start")"
else fail pe-audit "$(since "$start")" "$problems"
fi
if wanted pe-audit && [ "$product" != "$standin" ] && ! pe_windows95_imports "$product" >"$work/product-windows95.txt"; then
  echo "  note: the product imports $(($(wc -l <"$work/product-windows95.txt") - 1)) functions the first Windows 95" \
    "lacks, from $(sed 1d "$work/product-windows95.txt" | cut -d' ' -f1 | uniq | sort -u | tr '\n' ' ')(list: $work/product-windows95.txt)"
fi
wanted pe-audit && pe_own_size

start=$(now)
if [ -z "$rebuild_pid" ]; then :
elif ! wait $rebuild_pid; then
  fail reproducible-build "$(since "$start")" "the second clean build failed: $(tail -5 "$work/rebuild.log")"
elif cmp -s "$installer" "$rebuild_dir/BrindlexSetup.exe"; then
  pass reproducible-build "$(since "$start")"
  rm -rf "$rebuild_dir"
else
  fail reproducible-build "$(since "$start")" \
    "a second clean build differs: $(cmp "$installer" "$rebuild_dir/BrindlexSetup.exe" 2>&1 | head -1)"
fi

for shot in "${shot_scenarios[@]}"; do
  IFS='|' read -r name picture dpi <<<"$shot"
  wanted "$name" && echo "Screenshot of the opened dialog${dpi:+ at $dpi DPI}: $build_dir/$picture"
done
summary
[ "$failed" -eq 0 ]
