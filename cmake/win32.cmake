# Build settings shared by the Windows programs of the tree.

# Code that runs without any C runtime: no exceptions, no unwind tables, no stack
# protector; frames kept well under the 4 KiB that would need stack probes.
function(brindlex_no_crt_code target)
  target_compile_options(${target} PRIVATE
    -Os -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables
    -fno-stack-protector -ffunction-sections -fno-ident
    -fno-threadsafe-statics -fno-builtin -mpreferred-stack-boundary=2 -Wall -Wextra -Wframe-larger-than=3072)
endfunction()

# A program that runs without any C runtime: no start-up code, no msvcrt.dll,
# no libgcc or libstdc++ DLL. `entry` is the stdcall entry point, undecorated.
function(brindlex_no_crt_program target entry)
  brindlex_no_crt_code(${target})
  target_link_options(${target} PRIVATE
    -nostdlib -nostartfiles -static-libgcc -s
    -Wl,--entry,_${entry}@0 -Wl,--gc-sections -Wl,--no-insert-timestamp
    -Wl,--subsystem,windows:4.0 -Wl,--major-os-version,4 -Wl,--minor-os-version,0
    -Wl,--major-subsystem-version,4 -Wl,--minor-subsystem-version,0)
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
endfunction()

# A test-side Windows program: the C runtime is allowed, but nothing beyond the
# system's own DLLs may be needed at run time.
function(brindlex_test_program target)
  target_compile_options(${target} PRIVATE -O2 -Wall -Wextra)
  target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp)
endfunction()
