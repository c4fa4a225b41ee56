# What gets installed, and what scripts/package.sh needs to know to pack it. On Linux: the
# program, its manual pages (English and Russian), and the copyright and changelog a Debian
# package carries. On Windows: the program, README.txt and LICENSE.txt, with CR LF line ends.

include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(packed ${CMAKE_BINARY_DIR}/packed)

# `text` as one word of a shell script, in single quotes (a quote in it as '\''): a folder
# with spaces or any other character stays one word.
function(rectangle_shell_word variable text)
  string(REPLACE "'" "'\\''" text "${text}")
  set(${variable} "'${text}'" PARENT_SCOPE)
endfunction()

# Files installed compressed, as Debian's policy has manual pages and changelogs:
# gzip -9n, so the same source always gives the same bytes.
function(rectangle_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${packed}/man ${packed}/man-ru
    COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${source} ${output}
    DEPENDS ${source}
    VERBATIM)
endfunction()

if(WIN32)
  # The licence as Notepad shows it: CR LF line ends.
  add_custom_command(OUTPUT ${packed}/LICENSE.txt
    COMMAND ${CMAKE_COMMAND} -E make_directory ${packed}
    COMMAND sh -c "sed 's/$/\\r/' \"$0\" > \"$1\"" ${PROJECT_SOURCE_DIR}/LICENSE ${packed}/LICENSE.txt
    DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE
    VERBATIM)
  add_custom_target(rectangle_packed_files ALL DEPENDS ${packed}/LICENSE.txt)
  # The readme names the version and the package files: made from project().
  configure_file(packaging/windows/README.txt.in ${packed}/README.txt @ONLY NEWLINE_STYLE CRLF)
  install(TARGETS rectangle RUNTIME DESTINATION .)
  install(FILES ${packed}/README.txt ${packed}/LICENSE.txt DESTINATION .)
else()
  # The manual pages' header lines name the version, from project(), and the release's date,
  # the newest changelog entry's (what the checklist writes when it raises the version).
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/debian/changelog)
  file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog changelog_dates REGEX "^ -- " LIMIT_COUNT 1)
  string(REGEX MATCH "([0-9][0-9]?) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) ([0-9]+)"
    found "${changelog_dates}")
  if(NOT found)
    message(FATAL_ERROR "debian/changelog: its newest entry has no date")
  endif()
  set(day ${CMAKE_MATCH_1})
  set(year ${CMAKE_MATCH_3})
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(FIND months ${CMAKE_MATCH_2} month)
  math(EXPR month "${month} + 1")
  if(month LESS 10)
    set(month 0${month})
  endif()
  if(day MATCHES "^[0-9]$")
    set(day 0${day})
  endif()
  set(RECTANGLE_RELEASE_DATE ${year}-${month}-${day})
  configure_file(man/rectangle.1.in ${packed}/man/rectangle.1 @ONLY)
  configure_file(man/ru/rectangle.1.in ${packed}/man-ru/rectangle.1 @ONLY)
  rectangle_gzip(${packed}/man/rectangle.1 ${packed}/man/rectangle.1.gz)
  rectangle_gzip(${packed}/man-ru/rectangle.1 ${packed}/man-ru/rectangle.1.gz)
  rectangle_gzip(${PROJECT_SOURCE_DIR}/debian/changelog ${packed}/changelog.gz)
  add_custom_target(rectangle_packed_files ALL
    DEPENDS ${packed}/man/rectangle.1.gz ${packed}/man-ru/rectangle.1.gz ${packed}/changelog.gz)
  install(TARGETS rectangle RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The installed program without the compilers' names and versions (.comment), which no
  # one running it needs (lintian: binary-has-unneeded-section), taken out after the strip.
  install(CODE "
    set(program \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/rectangle\")
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment \"\${program}\"
      RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR \"objcopy could not take .comment out of \${program}\")
    endif()")
  install(FILES ${packed}/man/rectangle.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${packed}/man-ru/rectangle.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/ru/man1)
  install(FILES debian/copyright ${packed}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/rectangle)
endif()

# The Debian architecture and the multiarch triple of a Linux build.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(deb_architecture amd64)
  set(multiarch x86_64-linux-gnu)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(deb_architecture arm64)
  set(multiarch aarch64-linux-gnu)
else()
  set(deb_architecture unknown)
  set(multiarch unknown)
endif()
if(WIN32)
  set(platform windows)
else()
  set(platform linux)
endif()
