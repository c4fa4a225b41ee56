# What gets installed and packaged. On Linux: the program, its manual pages (English and
# Russian), and the copyright and changelog a Debian package carries, packed by CPack's DEB
# generator. On Windows: the program and a README.txt at the top of a zip.

include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Files installed compressed, as Debian's policy has manual pages and changelogs:
# gzip -9n, so the same source always gives the same bytes.
function(rectangle_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${source} ${output}
    DEPENDS ${source}
    VERBATIM)
endfunction()

if(WIN32)
  install(TARGETS rectangle RUNTIME DESTINATION .)
  install(FILES packaging/windows/README.txt DESTINATION .)
else()
  install(TARGETS rectangle RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(packed ${CMAKE_BINARY_DIR}/packed)
  file(MAKE_DIRECTORY ${packed}/man ${packed}/man-ru)
  rectangle_gzip(${PROJECT_SOURCE_DIR}/man/rectangle.1 ${packed}/man/rectangle.1.gz)
  rectangle_gzip(${PROJECT_SOURCE_DIR}/man/ru/rectangle.1 ${packed}/man-ru/rectangle.1.gz)
  rectangle_gzip(${PROJECT_SOURCE_DIR}/packaging/debian/changelog ${packed}/changelog.gz)
  add_custom_target(rectangle_packed_files ALL
    DEPENDS ${packed}/man/rectangle.1.gz ${packed}/man-ru/rectangle.1.gz ${packed}/changelog.gz)
  install(FILES ${packed}/man/rectangle.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${packed}/man-ru/rectangle.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/ru/man1)
  install(FILES packaging/debian/copyright ${packed}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/rectangle)
endif()

set(CPACK_PACKAGE_NAME rectangle)
set(CPACK_PACKAGE_VENDOR "Rectangle developers")
set(CPACK_PACKAGE_CONTACT "Rectangle developers <rectangle@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "area and perimeter of a rectangle, in a Russian dialogue")
set(CPACK_PACKAGE_DESCRIPTION [=[
A small console program that asks, in Russian, for a rectangle's length
and width, reads the two numbers from standard input and writes the area
and the perimeter. Numbers are read and rounded exactly, however long they
are, and written with six significant digits. Files and pipes get the
texts as Windows-1251 bytes; a terminal gets readable Russian in the
encoding of the user's locale.]=])
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME rectangle-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
endif()
include(CPack)
