# cmake --install into a scratch prefix: the program and its manual page
# land where a user's PATH and MANPATH look, and the program installed runs.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DPREFIX=... -P install_test.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()

file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT installed)
set(expected bin/jivex share/doc/jivex/examples/haproxy/haproxy.cfg
             share/doc/jivex/examples/limits.d/jivex-guest.conf
             share/doc/jivex/examples/sshd_config.d/jivex-guest.conf
             share/doc/jivex/guest-service.md share/man/man6/jivex.6)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed: ${installed}\nexpected: ${expected}")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files
                        "${SOURCE_DIR}/doc/jivex.6" "${PREFIX}/share/man/man6/jivex.6"
                RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "the installed manual page is not doc/jivex.6")
endif()

# Without a terminal the installed program says so and ends with status 1.
execute_process(COMMAND "${PREFIX}/bin/jivex" INPUT_FILE /dev/null
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 1 OR NOT err STREQUAL "jivex: needs a terminal\n" OR NOT out STREQUAL "")
  message(FATAL_ERROR "installed bin/jivex: status ${status}, stdout \"${out}\", stderr \"${err}\"")
endif()
file(REMOVE_RECURSE "${PREFIX}")
