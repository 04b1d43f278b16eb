# Installs the build as a packager does (DESTDIR and a prefix) and checks
# that the library, its header, the boot program and a pkg-config file
# naming the prefix (never the staging directory) are in place.  Then writes
# the pkg-config file for a relative and for an absolute library and header
# directory (distributions set CMAKE_INSTALL_LIBDIR to an absolute path) and
# checks that each names the directories the files went to.
# Arguments: BUILD_DIR, PREFIX (a scratch directory), LIBDIR, INCLUDEDIR,
# BINDIR, SOURCE_DIR.
set(stage "${PREFIX}/stage")
set(prefix "/opt/tblkit32")
file(REMOVE_RECURSE "${PREFIX}")

# Where a directory of the install lands under the staging directory.
function(staged dir out)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${stage}${dir}" PARENT_SCOPE)
  else()
    set(${out} "${stage}${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

# The value a pkg-config line must give for an installed directory.
function(pc_dir dir out)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

function(expect_pc file pcprefix libdir includedir)
  file(READ "${file}" pc)
  pc_dir("${libdir}" libline)
  pc_dir("${includedir}" includeline)
  foreach(line "prefix=${pcprefix}" "libdir=${libline}" "includedir=${includeline}"
               "Libs: -L\${libdir} -lTBLKIT32" "Cflags: -I\${includedir}")
    string(FIND "${pc}" "${line}\n" at)
    if(at LESS 0)
      message(FATAL_ERROR "${file} lacks the line '${line}':\n${pc}")
    endif()
  endforeach()
  # pkg-config itself, where installed, resolves them to the directories.
  find_program(PKG_CONFIG pkg-config)
  if(PKG_CONFIG)
    get_filename_component(pcdir "${file}" DIRECTORY)
    foreach(var libdir includedir)
      set(ENV{PKG_CONFIG_PATH} "${pcdir}")
      execute_process(COMMAND "${PKG_CONFIG}" --variable=${var} tblkit32
                      OUTPUT_VARIABLE got OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
      if(IS_ABSOLUTE "${${var}}")
        set(want "${${var}}")
      else()
        set(want "${pcprefix}/${${var}}")
      endif()
      if(NOT result EQUAL 0 OR NOT got STREQUAL want)
        message(FATAL_ERROR "pkg-config --variable=${var} gave '${got}' (${result}), not '${want}'")
      endif()
    endforeach()
  endif()
endfunction()

set(ENV{DESTDIR} "${stage}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
unset(ENV{DESTDIR})
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${output}")
endif()
staged("${LIBDIR}" libdir)
staged("${INCLUDEDIR}" includedir)
staged("${BINDIR}" bindir)
foreach(file "${libdir}/libTBLKIT32.so.1" "${libdir}/libTBLKIT32.so" "${includedir}/tblkit32.h"
             "${bindir}/boot" "${libdir}/pkgconfig/tblkit32.pc")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
expect_pc("${libdir}/pkgconfig/tblkit32.pc" "${prefix}" "${LIBDIR}" "${INCLUDEDIR}")

# Both forms of the directories, whichever this build was configured with.
foreach(form "lib/x86_64-linux-gnu;include" "/usr/lib/x86_64-linux-gnu;/usr/include")
  list(GET form 0 PC_LIBDIR)
  list(GET form 1 PC_INCLUDEDIR)
  set(PC_TEMPLATE "${SOURCE_DIR}/tblkit32.pc.in")
  set(PC_OUTPUT "${PREFIX}/forms/tblkit32.pc")
  set(PC_PREFIX "/usr")
  set(PC_VERSION "1")
  include("${SOURCE_DIR}/cmake/write_pkgconfig.cmake")
  expect_pc("${PC_OUTPUT}" "/usr" "${PC_LIBDIR}" "${PC_INCLUDEDIR}")
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
