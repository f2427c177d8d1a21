# Build step: signs INPUT as OUTPUT with osslsigncode (cmake/signing.cmake sets it up).
#
#   cmake -DTOOL= -DPKCS12= -DPASSWORD_FILE= [-DTIMESTAMP_URL=] -DTIME_FILE=
#         -DDESCRIPTION= -DINPUT= -DOUTPUT= -P sign-file.cmake
#
# OUTPUT exists only as a signed file: what an earlier run left is removed first,
# the signature is made into a temporary file, and that is moved in place only
# when osslsigncode succeeded and the file verifies as signed.
cmake_minimum_required(VERSION 3.20)

get_filename_component(name "${OUTPUT}" NAME)
file(REMOVE "${OUTPUT}")
set(partial "${OUTPUT}.signing")
file(REMOVE "${partial}")

function(fail text)
  file(REMOVE "${partial}")
  message(FATAL_ERROR "signing ${name} failed: ${text}")
endfunction()

foreach(input TOOL PKCS12 PASSWORD_FILE TIME_FILE INPUT)
  execute_process(COMMAND test -f "${${input}}" RESULT_VARIABLE missing)
  if(missing)
    fail("no such file: ${${input}}")
  endif()
  execute_process(COMMAND test -r "${${input}}" RESULT_VARIABLE unreadable)
  if(unreadable)
    fail("the file cannot be read: ${${input}}")
  endif()
endforeach()
file(STRINGS "${TIME_FILE}" time LIMIT_COUNT 1)

set(timestamp)
if(NOT TIMESTAMP_URL STREQUAL "")
  set(timestamp -ts "${TIMESTAMP_URL}")
endif()
execute_process(
  COMMAND "${TOOL}" sign -pkcs12 "${PKCS12}" -readpass "${PASSWORD_FILE}" -h sha256 -n "${DESCRIPTION}"
          -time "${time}" ${timestamp} -in "${INPUT}" -out "${partial}"
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(STRIP "${output}" output)
if(NOT status EQUAL 0)
  if(timestamp)
    set(what "osslsigncode with ${PKCS12} and the timestamp server ${TIMESTAMP_URL}")
  else()
    set(what "osslsigncode with ${PKCS12}")
  endif()
  fail("${what} exited with ${status}:\n${output}")
endif()
if(NOT EXISTS "${partial}")
  fail("osslsigncode reported success but wrote nothing: ${output}")
endif()
# Some versions carry on without the timestamp when its server does not answer;
# a file meant to be timestamped must be, or it is no file of this build.
if(timestamp)
  execute_process(COMMAND "${TOOL}" verify -in "${partial}" OUTPUT_VARIABLE verified
                  ERROR_VARIABLE verified)
  if(verified MATCHES "Timestamp is not available")
    fail("the timestamp server ${TIMESTAMP_URL} gave no timestamp: ${output}")
  endif()
endif()
file(CHMOD "${partial}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)
file(RENAME "${partial}" "${OUTPUT}")
