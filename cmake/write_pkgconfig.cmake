# Writes tblkit32.pc from its template.  Inputs: PC_TEMPLATE, PC_OUTPUT,
# PC_PREFIX, PC_LIBDIR, PC_INCLUDEDIR, PC_VERSION.
#
# A relative directory lies under ${prefix}; an absolute one (distributions
# set CMAKE_INSTALL_LIBDIR to /usr/lib/<triplet>) names itself and must not
# be put under the prefix a second time.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${PC_${dir}}")
    set(TBLKIT_PC_${dir} "${PC_${dir}}")
  else()
    set(TBLKIT_PC_${dir} "\${prefix}/${PC_${dir}}")
  endif()
endforeach()
set(TBLKIT_PC_PREFIX "${PC_PREFIX}")
set(TBLKIT_PC_VERSION "${PC_VERSION}")
configure_file("${PC_TEMPLATE}" "${PC_OUTPUT}" @ONLY)
