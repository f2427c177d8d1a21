# Cross build for 32-bit Windows with Debian's clang and lld: the second toolchain
# a packager's product is built with. clang brings the compiler and the linker; the
# C runtime and headers are mingw-w64's, and the compiler's support library and the
# C++ library are those of Debian's mingw-w64 GCC (its win32 thread model), which
# clang's driver does not find on its own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET i686-w64-mingw32)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET i686-w64-mingw32)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

file(GLOB _mingw_gcc_dirs LIST_DIRECTORIES true /usr/lib/gcc/i686-w64-mingw32/*-win32)
list(SORT _mingw_gcc_dirs COMPARE NATURAL ORDER DESCENDING)
list(GET _mingw_gcc_dirs 0 _mingw_gcc)
if(NOT _mingw_gcc)
  message(FATAL_ERROR "no /usr/lib/gcc/i686-w64-mingw32/*-win32: scripts/setup.sh installs gcc-mingw-w64-i686")
endif()
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${_mingw_gcc}/include/c++ ${_mingw_gcc}/include/c++/i686-w64-mingw32)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -L${_mingw_gcc}")
