# Installs the build into a fresh prefix for the tests of the installed
# tool and package, and checks that the tool, the man pages and the CMake
# package are in place.  Arguments: BUILD_DIR, PREFIX, LIBDIR, MANDIR,
# BINDIR, TOOL (whether tblkit was built).
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${output}")
endif()
set(files "${MANDIR}/man1/boot.1" "${LIBDIR}/cmake/TBLKIT32/TBLKIT32Config.cmake"
          "${LIBDIR}/cmake/TBLKIT32/TBLKIT32ConfigVersion.cmake" "${LIBDIR}/cmake/TBLKIT32/TBLKIT32Targets.cmake")
if(TOOL)
  list(APPEND files "${BINDIR}/tblkit" "${MANDIR}/man1/tblkit.1")
endif()
foreach(file ${files})
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
