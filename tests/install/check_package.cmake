# Configures, builds and runs a small C client that finds the installed
# library with find_package(TBLKIT32) and links TBLKIT32::TBLKIT32.
# Arguments: PREFIX, SOURCE, WORK, C_COMPILER, C_FLAGS (the sanitizers of a
# sanitizer build, whose library needs their run-time loaded first).
file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${WORK}" -DCMAKE_PREFIX_PATH=${PREFIX}
                        -DCMAKE_C_COMPILER=${C_COMPILER} "-DCMAKE_C_FLAGS=${C_FLAGS}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring the client failed:\n${output}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${WORK}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building the client failed:\n${output}")
endif()
execute_process(COMMAND "${WORK}/client" RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output STREQUAL "TBLKIT32 1.0.104\n")
  message(FATAL_ERROR "the client failed (${result}):\n${output}")
endif()
file(REMOVE_RECURSE "${WORK}")
