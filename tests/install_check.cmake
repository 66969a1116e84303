# Installs the build in BUILD_DIR with the prefix /opt/vt below DESTDIR=STAGE
# and runs the installed program.
file(REMOVE_RECURSE "${STAGE}")
set(ENV{DESTDIR} "${STAGE}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix /opt/vt
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
set(exe "${STAGE}/opt/vt/bin/vellumtide-cli")
if(NOT EXISTS "${exe}")
  message(FATAL_ERROR "not installed: ${exe}")
endif()
execute_process(COMMAND "${exe}" help RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out MATCHES "vellumtide-cli")
  message(FATAL_ERROR "the installed program did not run: ${rc}")
endif()
file(REMOVE_RECURSE "${STAGE}")
