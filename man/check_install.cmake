# cmake -DBUILD_DIR=... -DPREFIX=... -DBINARY=bin/x -DPAGE=share/man/man1/x.1 [-DEMULATOR=...] -P check_install.cmake
# Installs the build into an empty PREFIX; the binary must be there and run
# (under EMULATOR, a command split at blanks, when given), the manual page
# must be there.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed with ${status}")
endif()
foreach(f IN ITEMS "${BINARY}" "${PAGE}")
  if(NOT EXISTS "${PREFIX}/${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
# Without arguments the tool gives its usage stop and status 0.
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
execute_process(COMMAND ${emulator} "${PREFIX}/${BINARY}" RESULT_VARIABLE status ERROR_VARIABLE err OUTPUT_QUIET)
if(NOT status EQUAL 0 OR NOT err MATCHES "^STOP Usage quelmorn.v2 ")
  message(FATAL_ERROR "installed binary does not run: status ${status}, ${err}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
