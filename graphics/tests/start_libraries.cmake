# Fails when a program of STATIC needs any shared library at start (it is to
# start without the dynamic loader), or when VIEWER needs one beyond the C
# library: SDL2, libchafa, libpng and cairo are loaded only when they are
# needed.
function(dynamic_section program out)
  execute_process(COMMAND ${READELF} -d ${program} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf cannot read ${program}")
  endif()
  set(${out} "${dynamic}" PARENT_SCOPE)
endfunction()

foreach(program ${STATIC})
  dynamic_section(${program} dynamic)
  if(dynamic MATCHES "NEEDED")
    message(FATAL_ERROR "${program} needs shared libraries at start:\n${dynamic}")
  endif()
endforeach()

dynamic_section(${VIEWER} dynamic)
string(REGEX MATCHALL "Shared library: \\[[^]]*\\]" needed "${dynamic}")
if(NOT needed STREQUAL "Shared library: [libc.so.6]")
  message(FATAL_ERROR "${VIEWER} needs more than the C library at start: ${needed}")
endif()
# It loads them by these names when they are needed.
file(STRINGS ${VIEWER} names REGEX "^lib(SDL2-2\\.0\\.so\\.0|png16\\.so\\.16|chafa\\.so\\.0|cairo\\.so\\.2)$")
list(REMOVE_DUPLICATES names)
list(LENGTH names found)
if(NOT found EQUAL 4)
  message(FATAL_ERROR "${VIEWER} does not name SDL2, libpng, libchafa and cairo for loading: ${names}")
endif()
