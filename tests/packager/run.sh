#!/usr/bin/env bash
# The packager's kit used as a packager uses it, end to end:
#
#   tests/packager/run.sh BUILD_DIR [WORK_DIR]   (BUILD_DIR: the Windows build, e.g.
#                                                build/win32; WORK_DIR: BUILD_DIR/packager)
#
# installs the kit from BUILD_DIR (cmake --install --component packager), checks that
# its library holds machine code, builds tests/packager/kit's products in C and C++
# with GCC and with clang against the installed kit, has the installer's configuration
# refuse each file that is no product of ours, then embeds each product in turn and
# runs tests/e2e/run.sh on that installer with the scenarios that install, list and
# uninstall (and one that needs the stand-in, to be skipped by name). Prints each
# check's result, ends with "N passed, N failed, N skipped"; exits non-zero on any
# failure.
set -uo pipefail

if [ $# -lt 1 ] || [ ! -f "$1/CMakeCache.txt" ]; then
  echo "usage: $0 BUILD_DIR [WORK_DIR]" >&2
  exit 2
fi
build_dir=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=${2:-$build_dir/packager}
kit=$work/kit
toolchains=(mingw-i686 clang-mingw-i686)
# The e2e scenarios each packaged installer runs: install, what the list of
# installed programs shows, uninstall back to the machine as it was; the audit of
# the embedded product; one scenario of the stand-in's, skipped by name.
smoke_scenarios=(default-installation uninstall-round-trip uninstall-declined pe-audit run-brindlex-yes)

echo "== packager's kit"
result_width=52
source "$source_dir/tests/results.sh"

require_tools cmake i686-w64-mingw32-gcc i686-w64-mingw32-objdump clang clang++ ld.lld lld-link
rm -rf "$work"
mkdir -p "$work"

# ---- The kit, installed ----------------------------------------------------------------
if cmake --install "$build_dir" --component packager --prefix "$kit" >"$work/install.log" 2>&1 &&
    layout=$(cd "$kit" && find . -type f | LC_ALL=C sort) &&
    [ "$layout" = $'./include/brindlex_uninstall.h\n./lib/cmake/Brindlex/BrindlexConfig.cmake\n./lib/libbrindlex.a' ]; then
  pass "the kit installs header, library and package"
else
  fail "the kit installs header, library and package" "$(tail -5 "$work/install.log"; echo "laid out: ${layout:-}")"
fi

# Machine code, read without GCC's plugin: the entry points disassemble.
code=$(i686-w64-mingw32-objdump -d "$kit/lib/libbrindlex.a" 2>&1 | grep -cE '^[0-9a-f]+ <_Brindlex(Uninstall@8|IsUninstallCommand@4)>:')
if [ "$code" = 2 ]; then pass "the library holds machine code for both entry points"
else fail "the library holds machine code for both entry points" "found $code of 2 in the disassembly"
fi

# The plain link line of README.md, with GCC told not to read link-time bytecode.
if i686-w64-mingw32-gcc -mwindows -fno-use-linker-plugin -I"$kit/include" "$source_dir/tests/packager/kit/product.c" \
    -o "$work/plain-link.exe" "$kit/lib/libbrindlex.a" -lole32 -lshell32 -ladvapi32 -luser32 -lkernel32 >"$work/plain-link.log" 2>&1; then
  pass "GCC links it without its plugin (the plain link line)"
else
  fail "GCC links it without its plugin (the plain link line)" "$(tail -5 "$work/plain-link.log")"
fi

# The command line of Visual C++'s linker, as lld-link takes it: no C runtime, the
# system's import libraries, and no safe exception handler table, which GCC's objects
# do not declare (/SAFESEH:NO).
cat >"$work/msvc-entry.c" <<'PRODUCT'
#include <windows.h>
#include <brindlex_uninstall.h>
void WINAPI Entry(void)
{
  LPCSTR commandLine = GetCommandLineA();
  ExitProcess(BrindlexIsUninstallCommand(commandLine) ? (UINT)BrindlexUninstall(commandLine, NULL) : 100u);
}
PRODUCT
libs=/usr/i686-w64-mingw32/lib
if i686-w64-mingw32-gcc -c -O2 -I"$kit/include" "$work/msvc-entry.c" -o "$work/msvc-entry.o" >"$work/msvc-link.log" 2>&1 &&
    lld-link /nologo /safeseh:no /subsystem:windows /entry:Entry /nodefaultlib /out:"$work/msvc-link.exe" \
      "$work/msvc-entry.o" "$kit/lib/libbrindlex.a" "$libs/libkernel32.a" "$libs/libuser32.a" "$libs/libadvapi32.a" \
      "$libs/libshell32.a" "$libs/libole32.a" >>"$work/msvc-link.log" 2>&1; then
  pass "lld-link, on Visual C++'s command line, links it"
else
  fail "lld-link, on Visual C++'s command line, links it" "$(tail -5 "$work/msvc-link.log")"
fi

# ---- The products, with both toolchains -------------------------------------------------
marker=$(sed -n 's/^#define kUninstallMarkerText "\(.*\)"$/\1/p' "$source_dir/uninstall/marker.h")
for toolchain in "${toolchains[@]}"; do
  out=$work/products-$toolchain
  if ! { cmake -S "$source_dir/tests/packager/kit" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/$toolchain.cmake" \
          -DCMAKE_PREFIX_PATH="$kit" && cmake --build "$out" -j4; } >"$work/products-$toolchain.log" 2>&1; then
    fail "products built with $toolchain" "$(grep -m5 -iE 'error' "$work/products-$toolchain.log")"
    continue
  fi
  for product in ProductC ProductCxx; do
    dump=$(i686-w64-mingw32-objdump -p "$out/$product.exe")
    if grep -q '(PE32)' <<<"$dump" && grep -q '(Windows GUI)' <<<"$dump" && grep -qaF "$marker" "$out/$product.exe"; then
      pass "$product ($toolchain): a 32-bit GUI program with the mark"
    else
      fail "$product ($toolchain): a 32-bit GUI program with the mark"
    fi
  done
done

# ---- Refused when the installer is configured ------------------------------------------
# A 64-bit program: clang's linker needs no 64-bit C runtime for one without any.
echo 'void Start(void) { for (;;) ; }' >"$work/x64.c"
clang --target=x86_64-w64-mingw32 -fuse-ld=lld -nostdlib -Wl,--entry,Start -Wl,--subsystem,windows \
  -o "$work/x64.exe" "$work/x64.c" >"$work/x64.log" 2>&1
gcc_products=$work/products-mingw-i686
# Each: the file, what its refusal must say.
refusals=(
  "$source_dir/README.md|is not a Windows executable: it does not begin with \"MZ\""
  "$work/x64.exe|is a 64-bit Windows executable"
  "$gcc_products/ProductWithoutUninstall.exe|does not carry the Brindlex uninstall"
  "$gcc_products/ProductConsole.exe|is a console program"
  "$build_dir/tests/e2e/LZ32.DLL|is a DLL or an object, not a program"
)
toolchain_file=$source_dir/cmake/mingw-i686.cmake
for entry in "${refusals[@]}"; do
  file=${entry%%|*} words=${entry#*|} name="refused: ${entry%%|*}"
  name="refused: ${file#"$work"/}"
  rm -rf "$work/refused"
  if cmake -S "$source_dir" -B "$work/refused" -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" -DBRINDLEX_EXE="$file" \
      >"$work/refused.log" 2>&1; then
    fail "$name" "configured without a word"
  elif tr -s ' \n' ' ' <"$work/refused.log" | grep -qF "$words" &&
      grep -q 'BRINDLEX_EXE_UNCHECKED=ON' "$work/refused.log"; then
    pass "$name"
  else
    fail "$name" "no \"$words\" and the override in: $(grep -A3 'CMake Error' "$work/refused.log")"
  fi
done
rm -rf "$work/refused"

# ---- Each product embedded and run under Wine -------------------------------------------
# One installer build, configured again for each product: only the payload is made anew.
installer=$work/installer
run_installer() {  # NAME PRODUCT EXTRA... ; then the e2e scenarios
  local name=$1 product=$2
  shift 2
  if ! { cmake -S "$source_dir" -B "$installer" -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" -DBRINDLEX_EXE="$product" "$@" &&
         cmake --build "$installer" -j4; } >"$work/$name-build.log" 2>&1; then
    fail "$name: installer built" "$(grep -m5 -iE 'error' "$work/$name-build.log")"
    rm -f "$work/$name-e2e.log"
    return 1
  fi
  mkdir -p "$work/setups"
  cp "$installer/BrindlexSetup.exe" "$work/setups/$name.exe"
  bash "$source_dir/tests/e2e/run.sh" "$installer" "${smoke_scenarios[@]}" >"$work/$name-e2e.log" 2>&1
}
for toolchain in "${toolchains[@]}"; do
  for product in ProductC ProductCxx; do
    name="$product-$toolchain"
    run_installer "$name" "$work/products-$toolchain/$product.exe" -DBRINDLEX_EXE_UNCHECKED=OFF
    log=$work/$name-e2e.log
    [ -f "$log" ] || continue
    if grep -q '^4 passed, 0 failed, 1 skipped$' "$log" && grep -qE '^  run-brindlex-yes +SKIP .*stand-in' "$log"; then
      pass "$name: installs, is listed, uninstalls"
    else
      fail "$name: installs, is listed, uninstalls" "$(grep -E 'FAIL|passed|missing' "$log" | head -20)"
    fi
  done
done
# Wine's own list of installed programs (uninstaller --list) after each installer's
# default installation through its dialog, in one prefix of this run; the entry of
# the one before is removed first, and what was installed is the product itself.
listed() {
  local prefix=$work/wine-list/prefix problems=
  source "$source_dir/scripts/wine.sh"
  mkdir -p "$work/wine-list"
  (
    wine_environment "$work/wine-list/home"
    export WINEPREFIX=$prefix
    xvfb_pid=
    trap 'wineserver -k 2>/dev/null; stop_xvfb' EXIT
    start_xvfb "$work/wine-list" || exit 1
    make_wine_prefix "$prefix" >"$work/wine-list/wineboot.log" 2>&1 || { echo "wineboot failed"; exit 1; }
    mkdir -p "$prefix/drive_c/run/out" "$prefix/drive_c/run/tmp"
    cp "$build_dir/tests/e2e/e2e_driver.exe" "$prefix/drive_c/run/"
    for toolchain in "${toolchains[@]}"; do
      for product in ProductC ProductCxx; do
        local name=$product-$toolchain
        [ -f "$work/setups/$name.exe" ] || { echo "$name: no installer built"; continue; }
        cp "$work/setups/$name.exe" "$prefix/drive_c/run/BrindlexSetup.exe"
        wine reg delete 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Brindlex' /f >/dev/null 2>&1
        if ! wine 'C:\run\e2e_driver.exe' --install >"$work/wine-list/$name.log" 2>&1; then
          echo "$name: the installation did not complete ($work/wine-list/$name.log)"
          continue
        fi
        wine uninstaller --list 2>/dev/null | tr -d '\r' >"$work/wine-list/$name.txt"
        grep -qE '\|Brindlex$' "$work/wine-list/$name.txt" ||
          echo "$name: Wine's list shows no \"Brindlex\": $(tr '\n' ' ' <"$work/wine-list/$name.txt")"
        cmp -s "$prefix/drive_c/Program Files/Brindlex/Brindlex.exe" "$work/products-$toolchain/$product.exe" ||
          echo "$name: the installed Brindlex.exe is not the product"
      done
    done
    wineserver -w
  )
}
if problems=$(listed) && [ -z "$problems" ]; then
  pass "each listed by Wine as \"Brindlex\" after installing"
else
  fail "each listed by Wine as \"Brindlex\" after installing" "$problems"
fi

# A product let through the check on purpose is still caught by the audit.
smoke_scenarios=(pe-audit)
if run_installer without-uninstall "$gcc_products/ProductWithoutUninstall.exe" -DBRINDLEX_EXE_UNCHECKED=ON; then
  fail "the audit of a product let through unchecked" "the e2e suite passed: $(tail -1 "$work/without-uninstall-e2e.log")"
elif grep -q "does not carry the uninstall's mark" "$work/without-uninstall-e2e.log"; then
  pass "the audit of a product let through unchecked"
else
  fail "the audit of a product let through unchecked" "$(grep -E 'FAIL|passed' "$work/without-uninstall-e2e.log" | head)"
fi

summary
[ "$failed" -eq 0 ]
