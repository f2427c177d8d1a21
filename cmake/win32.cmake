# Build settings shared by the Windows programs of the tree.

# The section layout of the no-C-runtime programs (see the script).
set(BRINDLEX_SECTIONS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/win32-sections.ld)

# Code that runs without any C runtime: no exceptions, no unwind tables, no stack
# protector. Made for size: -Oz, link-time optimisation across the libraries (the
# calls between the installer's own functions then pass arguments in registers),
# arguments pushed rather than stored, no frame pointer. Every frame stays well
# under the 4 KiB guard page (an error otherwise), so no frame ever needs a stack
# probe, and none is asked for: probing would force stored arguments.
# The instruction set is the 386's, as Windows 95 runs on one (the toolchain's
# default, i686, brings cmov). Inlining a function into its one caller, hoisting
# and merging code paths make the installer's code larger, not smaller.
set(BRINDLEX_NO_CRT_CODEGEN
  -Oz -march=i386 -mtune=i386 -mpreferred-stack-boundary=2
  -mno-stack-arg-probe -mno-accumulate-outgoing-args -fomit-frame-pointer
  -fno-inline-functions-called-once -fno-code-hoisting -fno-tree-tail-merge
  -Werror=frame-larger-than=3072)

function(brindlex_no_crt_code target)
  target_compile_options(${target} PRIVATE ${BRINDLEX_NO_CRT_CODEGEN}
    -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables
    -fno-stack-protector -ffunction-sections -fno-ident
    -fno-threadsafe-statics -fno-builtin -Wall -Wextra)
  set_target_properties(${target} PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON)
endfunction()

# A program that runs without any C runtime: no start-up code, no msvcrt.dll,
# no libgcc or libstdc++ DLL. `entry` is the stdcall entry point, undecorated.
function(brindlex_no_crt_program target entry)
  brindlex_no_crt_code(${target})
  # The link runs the optimiser over the whole program: it takes the code options too.
  target_link_options(${target} PRIVATE ${BRINDLEX_NO_CRT_CODEGEN}
    -Wl,-T,${BRINDLEX_SECTIONS_SCRIPT}
    -nostdlib -nostartfiles -static-libgcc -s
    -Wl,--entry,_${entry}@0 -Wl,--gc-sections -Wl,--no-insert-timestamp
    -Wl,--subsystem,windows:4.0 -Wl,--major-os-version,4 -Wl,--minor-os-version,0
    -Wl,--major-subsystem-version,4 -Wl,--minor-subsystem-version,0)
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON
    LINK_DEPENDS ${BRINDLEX_SECTIONS_SCRIPT})
endfunction()

# A test-side Windows program: the C runtime is allowed, but nothing beyond the
# system's own DLLs may be needed at run time.
function(brindlex_test_program target)
  target_compile_options(${target} PRIVATE -O2 -Wall -Wextra)
  target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp)
endfunction()
