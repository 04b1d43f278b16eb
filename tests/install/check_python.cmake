# Runs check_python.py with the installed package first on the path and no
# TBLKIT32_LIBRARY: the package must import from the prefix and load the
# library installed there.  Arguments: PREFIX, SCRIPT, ENVIRONMENT (extra
# VARIABLE=VALUE for the run, or empty).
file(GLOB packages LIST_DIRECTORIES true "${PREFIX}/lib/python3*/dist-packages/tblkit")
list(LENGTH packages found)
if(NOT found EQUAL 1)
  message(FATAL_ERROR "the Python package is not installed once under ${PREFIX}/lib: '${packages}'")
endif()
get_filename_component(site "${packages}" DIRECTORY)
set(work "${PREFIX}/python-check")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
set(environment --unset=TBLKIT32_LIBRARY --unset=LD_LIBRARY_PATH "PYTHONPATH=${site}" PYTHONDONTWRITEBYTECODE=1)
if(ENVIRONMENT)
  list(APPEND environment "${ENVIRONMENT}" "ASAN_OPTIONS=detect_leaks=0")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${environment} /usr/bin/python3 "${SCRIPT}" "${PREFIX}"
                WORKING_DIRECTORY "${work}" RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the installed Python package failed (${result}):\n${output}")
endif()
file(REMOVE_RECURSE "${work}")
