# Installs the build into a fresh prefix and checks that the library, its
# header, the boot program and a pkg-config file naming that prefix are in
# place.  Arguments: BUILD_DIR, PREFIX, LIBDIR, INCLUDEDIR, BINDIR.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${output}")
endif()
foreach(file "${LIBDIR}/libTBLKIT32.so.1" "${LIBDIR}/libTBLKIT32.so" "${INCLUDEDIR}/tblkit32.h"
             "${BINDIR}/boot" "${LIBDIR}/pkgconfig/tblkit32.pc")
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(READ "${PREFIX}/${LIBDIR}/pkgconfig/tblkit32.pc" pc)
foreach(line "prefix=${PREFIX}" "libdir=\${prefix}/${LIBDIR}" "includedir=\${prefix}/${INCLUDEDIR}"
             "Libs: -L\${libdir} -lTBLKIT32" "Cflags: -I\${includedir}")
  string(FIND "${pc}" "${line}\n" at)
  if(at LESS 0)
    message(FATAL_ERROR "tblkit32.pc lacks the line '${line}':\n${pc}")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
