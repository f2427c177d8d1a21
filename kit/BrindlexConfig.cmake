# find_package(Brindlex) for a packager's product: the imported target
# Brindlex::uninstall carries the header's folder, the library and the system
# libraries it calls, so a product only links it:
#   target_link_libraries(MyProduct PRIVATE Brindlex::uninstall)
# The kit is a 32-bit Windows library: a build for another target finds none.
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4 OR NOT WIN32)
  set(Brindlex_FOUND FALSE)
  set(Brindlex_NOT_FOUND_MESSAGE "the Brindlex kit is for 32-bit Windows programs (a toolchain such as i686-w64-mingw32)")
  return()
endif()

get_filename_component(_brindlex_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET Brindlex::uninstall)
  add_library(Brindlex::uninstall STATIC IMPORTED)
  set_target_properties(Brindlex::uninstall PROPERTIES
    IMPORTED_LOCATION "${_brindlex_prefix}/lib/libbrindlex.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_brindlex_prefix}/include"
    INTERFACE_LINK_LIBRARIES "kernel32;user32;advapi32;shell32;ole32")
endif()
unset(_brindlex_prefix)
