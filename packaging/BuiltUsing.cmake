# Run by CPack once the package is made (CPACK_POST_BUILD_SCRIPTS). The
# programs are linked statically with the C library, and lamspec carries
# the reference line table made from xraylib's data at build time, so the
# package names the glibc and the xraylib it was built with in a Built-Using
# field, as Debian's static packages do; CPack has no variable for that
# field, so it is written into the package's control file here and the
# package built again from its contents (owners root, modes as they were);
# and python3-lamspec gets its own synopsis, where CPack gives every package
# the one of CPACK_PACKAGE_DESCRIPTION_SUMMARY.
find_program(DPKG_DEB dpkg-deb REQUIRED)
find_program(DPKG_QUERY dpkg-query REQUIRED)
# The Python module (python3-lamspec) is linked dynamically: only the table
# is built in.
function(built_using out)
  set(sources)
  foreach(package IN LISTS ARGN)
    execute_process(COMMAND ${DPKG_QUERY} -W "-f=\${source:Package} (= \${source:Version})" ${package}
                    OUTPUT_VARIABLE source RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR source STREQUAL "")
      message(FATAL_ERROR "Built-Using: the version of ${package} is not known")
    endif()
    list(APPEND sources "${source}")
  endforeach()
  list(JOIN sources ", " sources)
  set(${out} "${sources}" PARENT_SCOPE)
endfunction()
built_using(static libc6-dev libxrl-dev)
built_using(table libxrl-dev)
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name ${deb} NAME)
  set(built_using ${static})
  if(name MATCHES "^python3-")
    set(built_using ${table})
  endif()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND ${DPKG_DEB} -R ${deb} ${tree} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb could not open ${deb}")
  endif()
  file(READ ${tree}/DEBIAN/control control)
  string(REGEX REPLACE "(\nDepends: [^\n]*)" "\\1\nBuilt-Using: ${built_using}" control "${control}")
  if(name MATCHES "^python3-")
    string(REPLACE "Description: ${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n" "Description: ${CPACK_DEBIAN_PYTHON_SYNOPSIS}\n"
                   control "${control}")
  endif()
  file(WRITE ${tree}/DEBIAN/control "${control}")
  execute_process(COMMAND ${DPKG_DEB} --root-owner-group -Zgzip -b ${tree} ${deb} OUTPUT_QUIET RESULT_VARIABLE rc)
  file(REMOVE_RECURSE ${tree})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb could not build ${deb} again")
  endif()
endforeach()
