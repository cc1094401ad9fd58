# Fails when PROGRAM names, among the shared libraries it needs at start, one
# that the graphics library loads only on demand or not at all: a program
# that draws into memory should start as fast as one that does not draw.
execute_process(COMMAND ${READELF} -d ${PROGRAM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf cannot read ${PROGRAM}")
endif()
foreach(library "libstdc++" "libpng" "libSDL2" "libchafa" "libglib" "libz.so")
  string(REGEX REPLACE "([+.])" "\\\\\\1" pattern "${library}")
  if(dynamic MATCHES "NEEDED[^\n]*${pattern}")
    message(FATAL_ERROR "${PROGRAM} loads ${library} at start:\n${dynamic}")
  endif()
endforeach()
