# The Windows programs as a zip made by CPack:
#
#   cmake --build --preset windows && cd build/windows && cpack
#
# makes lamspec-<version>-win64.zip with one folder, lamspec-<version>-win64,
# that holds lamspec.exe and strshow.exe (static: they need nothing beside
# them), the users' README.md with its picture, LICENSE, and the two manual pages
# as plain text (lamspec.txt, strshow.txt), rendered at build time.
#
# Everything in the zip is installed as the component "windows"; the rest of
# the build's install rules (the gzipped manual pages for man) stay out.
install(TARGETS lamspec strshow RUNTIME DESTINATION . COMPONENT windows)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . COMPONENT windows)
install(FILES ${PROJECT_SOURCE_DIR}/doc/figure.png DESTINATION doc COMPONENT windows)

find_program(GROFF groff REQUIRED)
find_program(COL col REQUIRED)
set(texts)
foreach(program lamspec strshow)
  set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
  set(text ${CMAKE_CURRENT_BINARY_DIR}/${program}.txt)
  add_custom_command(
    OUTPUT ${text}
    COMMAND ${CMAKE_COMMAND} -DGROFF=${GROFF} -DCOL=${COL} -DPAGE=${page} -DTEXT=${text}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/ManText.cmake
    DEPENDS ${page} ${CMAKE_CURRENT_SOURCE_DIR}/ManText.cmake
    COMMENT "Rendering ${program}(1) as plain text"
    VERBATIM)
  list(APPEND texts ${text})
endforeach()
add_custom_target(manual_texts ALL DEPENDS ${texts})
install(FILES ${texts} DESTINATION . COMPONENT windows)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME lamspec)
set(CPACK_PACKAGE_VENDOR "the lamspec authors")
set(CPACK_PACKAGE_FILE_NAME lamspec-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};windows;/")
include(CPack)

# The zip as a user unpacks it: its files, what the programs import, and the
# programs run from it under Wine.
if(BUILD_TESTING AND CMAKE_CROSSCOMPILING_EMULATOR)
  add_test(NAME packaging_zip
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows_zip_test.sh ${CMAKE_BINARY_DIR}
                   ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION} ${CMAKE_OBJDUMP} ${CMAKE_CROSSCOMPILING_EMULATOR})
  if(SUITE_WINE_TEST_PROPERTIES)
    set_tests_properties(packaging_zip PROPERTIES ${SUITE_WINE_TEST_PROPERTIES})
  endif()
endif()
