# The product a packager gives as BRINDLEX_EXE, checked when the installer is
# configured: a file that is not a 32-bit Windows GUI program, or a program that
# does not carry the uninstall (whose registered command `Brindlex.exe u` would only
# start it), stops the configuration, each with what is wrong and what to do.
# BRINDLEX_EXE_UNCHECKED=ON lets a packager who knows better embed it all the same.
# With signing on, an unsigned product is named, and BRINDLEX_SIGN_PRODUCT=ON signs
# a copy of it with the installer's certificate and fixed signing time.
option(BRINDLEX_EXE_UNCHECKED "Embed BRINDLEX_EXE even when the product check refuses it (a warning instead)" OFF)
option(BRINDLEX_SIGN_PRODUCT "Sign BRINDLEX_EXE with the installer's certificate and signing time before embedding it" OFF)

set(BRINDLEX_UNINSTALL_MARKER_HEADER ${CMAKE_CURRENT_LIST_DIR}/../uninstall/marker.h)

# The unsigned little-endian number of `size` bytes at `offset` in `hex` (the
# file's bytes as file(READ ... HEX) gives them); empty past the end.
function(brindlex_pe_number hex offset size variable)
  math(EXPR start "${offset} * 2")
  math(EXPR length "${size} * 2")
  string(LENGTH "${hex}" available)
  math(EXPR end "${start} + ${length}")
  if(end GREATER available)
    set(${variable} "" PARENT_SCOPE)
    return()
  endif()
  set(value 0)
  math(EXPR index "${size} - 1")
  while(index GREATER_EQUAL 0)
    math(EXPR at "${start} + ${index} * 2")
    string(SUBSTRING "${hex}" ${at} 2 byte)
    math(EXPR value "${value} * 256 + 0x${byte}")
    math(EXPR index "${index} - 1")
  endwhile()
  set(${variable} ${value} PARENT_SCOPE)
endfunction()

function(brindlex_refuse_product text)
  set(whole "BRINDLEX_EXE (${BRINDLEX_EXE}) ${text}")
  if(BRINDLEX_EXE_UNCHECKED)
    message(WARNING "${whole}\nEmbedded all the same, as BRINDLEX_EXE_UNCHECKED is on.")
  else()
    message(FATAL_ERROR "${whole}\nIf you know better, configure with -DBRINDLEX_EXE_UNCHECKED=ON to embed it all the same.")
  endif()
endfunction()

# What the file's headers say: sets pe_problem (empty when it is a 32-bit Windows
# GUI program) and pe_signed in the caller.
function(brindlex_read_pe file)
  set(pe_signed FALSE PARENT_SCOPE)
  set(build_hint "Build it for 32-bit Windows, as a GUI program (gcc or clang: -mwindows; CMake: add_executable(NAME WIN32 ...)), with cmake/mingw-i686.cmake or cmake/clang-mingw-i686.cmake.")
  file(READ "${file}" dos LIMIT 64 HEX)
  brindlex_pe_number("${dos}" 0 2 mz)
  if(NOT mz EQUAL 0x5A4D)
    set(pe_problem "is not a Windows executable: it does not begin with \"MZ\". Give the product's .exe. ${build_hint}" PARENT_SCOPE)
    return()
  endif()
  brindlex_pe_number("${dos}" 60 4 header)
  if(header STREQUAL "")
    set(pe_problem "is not a Windows executable: it ends inside its MS-DOS header. ${build_hint}" PARENT_SCOPE)
    return()
  endif()
  # The signature, the file header (20 bytes) and the optional header's first 136
  # bytes: its magic, subsystem and the first five data directories.
  file(READ "${file}" pe OFFSET ${header} LIMIT 160 HEX)
  brindlex_pe_number("${pe}" 0 4 signature)
  if(NOT signature EQUAL 0x4550)
    set(pe_problem "is not a Windows executable: it has no PE header (an MS-DOS program, or a damaged file). ${build_hint}" PARENT_SCOPE)
    return()
  endif()
  brindlex_pe_number("${pe}" 4 2 machine)
  brindlex_pe_number("${pe}" 24 2 magic)
  if(machine EQUAL 0x8664 OR machine EQUAL 0xAA64 OR magic EQUAL 0x20B)
    set(pe_problem "is a 64-bit Windows executable: the installer and its product are 32-bit programs for every Windows from 95 on. ${build_hint}" PARENT_SCOPE)
    return()
  endif()
  if(NOT machine EQUAL 0x14C OR NOT magic EQUAL 0x10B)
    math(EXPR shown "${machine}" OUTPUT_FORMAT HEXADECIMAL)
    set(pe_problem "is an executable for another processor (machine ${shown}), not a 32-bit x86 one. ${build_hint}" PARENT_SCOPE)
    return()
  endif()
  brindlex_pe_number("${pe}" 22 2 characteristics)
  math(EXPR dll "${characteristics} & 0x2000")
  math(EXPR image "${characteristics} & 0x0002")
  if(dll OR NOT image)
    set(pe_problem "is a DLL or an object, not a program. Give the product's .exe. ${build_hint}" PARENT_SCOPE)
    return()
  endif()
  brindlex_pe_number("${pe}" 92 2 subsystem)
  if(subsystem EQUAL 3)
    set(pe_problem "is a console program: started from its links and the list of installed programs it would open a console window. ${build_hint}" PARENT_SCOPE)
    return()
  endif()
  if(NOT subsystem EQUAL 2)
    set(pe_problem "is not a Windows GUI program (subsystem ${subsystem}). ${build_hint}" PARENT_SCOPE)
    return()
  endif()
  set(pe_problem "" PARENT_SCOPE)
  # The certificate table: the data directory entry 4, when there are five.
  brindlex_pe_number("${pe}" 116 4 directories)
  brindlex_pe_number("${pe}" 156 4 certificates)
  if(directories GREATER 4 AND certificates GREATER 0)
    set(pe_signed TRUE PARENT_SCOPE)
  endif()
endfunction()

# Checks BRINDLEX_EXE and sets `variable` to the file the payload is made of: the
# product itself, or its signed copy.
function(brindlex_check_product variable)
  set(file "${BRINDLEX_EXE}")
  if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
    message(FATAL_ERROR "BRINDLEX_EXE: no such file: ${file}")
  endif()
  file(SIZE "${file}" size)
  if(size EQUAL 0)
    message(FATAL_ERROR "BRINDLEX_EXE: the file is empty: ${file}")
  endif()

  brindlex_read_pe("${file}")
  if(pe_problem)
    brindlex_refuse_product("${pe_problem}")
  else()
    file(STRINGS ${BRINDLEX_UNINSTALL_MARKER_HEADER} marker_line REGEX "^#define kUninstallMarkerText ")
    string(REGEX REPLACE "^#define kUninstallMarkerText \"(.*)\"$" "\\1" marker "${marker_line}")
    file(STRINGS "${file}" carried LIMIT_COUNT 1 REGEX "${marker}")
    if(NOT carried)
      brindlex_refuse_product("does not carry the Brindlex uninstall: the installer registers \"Brindlex.exe u\" as the command that removes it, and this program would only start and remove nothing. Link it with the kit's library (cmake --install BUILD_DIR --component packager; find_package(Brindlex), Brindlex::uninstall) and call BrindlexUninstall when BrindlexIsUninstallCommand says so (README.md, \"Shipping your Brindlex\").")
    endif()
  endif()

  set(${variable} "${file}" PARENT_SCOPE)
  if(NOT BRINDLEX_SIGN)
    if(BRINDLEX_SIGN_PRODUCT)
      message(FATAL_ERROR "BRINDLEX_SIGN_PRODUCT is on but signing is off: set BRINDLEX_SIGN_PKCS12 and BRINDLEX_SIGN_PASSWORD_FILE too")
    endif()
    return()
  endif()
  if(pe_signed)
    message(STATUS "BRINDLEX_EXE is signed: embedded as given")
    return()
  endif()
  if(NOT BRINDLEX_SIGN_PRODUCT)
    message(WARNING "BRINDLEX_EXE (${file}) is not signed: the installer will be, the installed Brindlex.exe will not. Configure with -DBRINDLEX_SIGN_PRODUCT=ON to sign a copy of it with the same certificate and the same fixed signing time before it is embedded (the installer is then as reproducible as the product).")
    return()
  endif()
  # A copy signed as the stand-in is: same certificate, description and time.
  set(signed ${CMAKE_CURRENT_BINARY_DIR}/signed-product/Brindlex.exe)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/signed-product)
  add_custom_command(OUTPUT ${signed}
    COMMAND ${CMAKE_COMMAND}
      -DTOOL=${BRINDLEX_OSSLSIGNCODE}
      -DPKCS12=${BRINDLEX_SIGN_PKCS12}
      -DPASSWORD_FILE=${BRINDLEX_SIGN_PASSWORD_FILE}
      -DTIMESTAMP_URL=${BRINDLEX_SIGN_TIMESTAMP_URL}
      -DTIME_FILE=${BRINDLEX_SIGN_TIME_FILE}
      -DDESCRIPTION=Brindlex
      -DINPUT=${file}
      -DOUTPUT=${signed}
      -P ${PROJECT_SOURCE_DIR}/cmake/sign-file.cmake
    DEPENDS ${file} ${BRINDLEX_SIGN_PKCS12} ${BRINDLEX_SIGN_PASSWORD_FILE}
            ${BRINDLEX_SIGN_TIME_FILE} ${PROJECT_SOURCE_DIR}/cmake/sign-file.cmake
    COMMENT "Signing the product BRINDLEX_EXE as Brindlex.exe"
    VERBATIM)
  message(STATUS "BRINDLEX_EXE is not signed: a copy signed with ${BRINDLEX_SIGN_PKCS12} is embedded")
  set(${variable} "${signed}" PARENT_SCOPE)
endfunction()
