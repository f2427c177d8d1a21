# Authenticode signing of the Windows programs with Debian's osslsigncode.
#
# On with BRINDLEX_SIGN_PKCS12 and BRINDLEX_SIGN_PASSWORD_FILE. Only the paths are
# kept: the password is read by osslsigncode itself (-readpass), so it never
# stands on a command line, in the build log or in this cache. The signing time
# is fixed (SOURCE_DATE_EPOCH, else the last commit's time) so that two builds of
# one commit with one certificate give the same bytes; a timestamp from a server
# (BRINDLEX_SIGN_TIMESTAMP_URL) is new on every signing and gives that up.
set(BRINDLEX_SIGN_PKCS12 "" CACHE FILEPATH "PKCS#12 file with the code-signing certificate and key (signing is off without it)")
set(BRINDLEX_SIGN_PASSWORD_FILE "" CACHE FILEPATH "File whose first line is the PKCS#12 file's password")
set(BRINDLEX_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 timestamp server to countersign with (optional)")

set(BRINDLEX_SIGN OFF)
if(BRINDLEX_SIGN_PKCS12 STREQUAL "" AND BRINDLEX_SIGN_PASSWORD_FILE STREQUAL "")
  if(NOT BRINDLEX_SIGN_TIMESTAMP_URL STREQUAL "")
    message(FATAL_ERROR "BRINDLEX_SIGN_TIMESTAMP_URL is set but signing is off: set BRINDLEX_SIGN_PKCS12 and BRINDLEX_SIGN_PASSWORD_FILE too")
  endif()
  return()
endif()

# A file the build can read; a directory, a missing or unreadable file stop here.
function(brindlex_require_readable_file variable what)
  set(path "${${variable}}")
  if(path STREQUAL "")
    message(FATAL_ERROR "${variable} is not set: signing needs ${what} as well")
  endif()
  # CMake's EXISTS is false for a file it may not read: ask the system apart.
  execute_process(COMMAND test -f "${path}" RESULT_VARIABLE missing)
  if(missing)
    message(FATAL_ERROR "${variable}: no such file: ${path}")
  endif()
  execute_process(COMMAND test -r "${path}" RESULT_VARIABLE unreadable)
  if(unreadable)
    message(FATAL_ERROR "${variable}: the file cannot be read: ${path}")
  endif()
endfunction()
brindlex_require_readable_file(BRINDLEX_SIGN_PKCS12 "a PKCS#12 file (BRINDLEX_SIGN_PKCS12)")
brindlex_require_readable_file(BRINDLEX_SIGN_PASSWORD_FILE "the file holding its password (BRINDLEX_SIGN_PASSWORD_FILE)")

find_program(BRINDLEX_OSSLSIGNCODE osslsigncode)
if(NOT BRINDLEX_OSSLSIGNCODE OR NOT EXISTS "${BRINDLEX_OSSLSIGNCODE}")
  message(FATAL_ERROR "signing needs osslsigncode, which is not found (${BRINDLEX_OSSLSIGNCODE}); scripts/setup.sh installs it")
endif()

# The signing time, in seconds since 1970.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(sign_time "$ENV{SOURCE_DATE_EPOCH}")
  set(sign_time_source "SOURCE_DATE_EPOCH")
else()
  find_package(Git QUIET)
  set(sign_time "")
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C "${PROJECT_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE sign_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  set(sign_time_source "the last commit's time")
endif()
if(NOT sign_time MATCHES "^[0-9]+$")
  message(FATAL_ERROR "signing needs a fixed signing time: set SOURCE_DATE_EPOCH (seconds since 1970) "
                      "or build from a git checkout (${sign_time_source} gave \"${sign_time}\")")
endif()
# Written only when it changes, so that a new time signs again and an unchanged one does not.
set(BRINDLEX_SIGN_TIME_FILE ${CMAKE_BINARY_DIR}/signing-time.txt)
file(CONFIGURE OUTPUT ${BRINDLEX_SIGN_TIME_FILE} CONTENT "${sign_time}\n")
message(STATUS "Signing with ${BRINDLEX_SIGN_PKCS12}, signing time ${sign_time} (${sign_time_source})")

set(BRINDLEX_SIGN ON)

# A custom command that signs `input` as `output` with `description`, the
# certificate and the fixed signing time; `depends` are what else it is made from.
function(brindlex_sign_command input output description comment)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND}
      -DTOOL=${BRINDLEX_OSSLSIGNCODE}
      -DPKCS12=${BRINDLEX_SIGN_PKCS12}
      -DPASSWORD_FILE=${BRINDLEX_SIGN_PASSWORD_FILE}
      -DTIMESTAMP_URL=${BRINDLEX_SIGN_TIMESTAMP_URL}
      -DTIME_FILE=${BRINDLEX_SIGN_TIME_FILE}
      -DDESCRIPTION=${description}
      -DINPUT=${input}
      -DOUTPUT=${output}
      -P ${PROJECT_SOURCE_DIR}/cmake/sign-file.cmake
    DEPENDS ${ARGN} ${BRINDLEX_SIGN_PKCS12} ${BRINDLEX_SIGN_PASSWORD_FILE}
            ${BRINDLEX_SIGN_TIME_FILE} ${PROJECT_SOURCE_DIR}/cmake/sign-file.cmake
    COMMENT "${comment}"
    VERBATIM)
endfunction()

# Signs the program `target` as `signed_file` with `description`. The target then
# links into an "unsigned" folder beside it; the signed file is made by the
# target `target`_signed, which the build runs by default.
function(brindlex_sign_program target signed_file description)
  get_filename_component(directory "${signed_file}" DIRECTORY)
  get_filename_component(name "${signed_file}" NAME)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${directory}/unsigned)
  brindlex_sign_command($<TARGET_FILE:${target}> ${signed_file} "${description}" "Signing ${name}"
                        ${target} $<TARGET_FILE:${target}>)
  add_custom_target(${target}_signed ALL DEPENDS ${signed_file})
endfunction()
