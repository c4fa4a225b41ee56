# The C library the Linux program is built against. A build for this system (make run, make
# build, make check, a distribution's plain `cmake -S . -B DIR`) takes the one its compiler
# finds, and fetches nothing: the program needs that glibc or newer, which is
# RECTANGLE_GLIBC_FLOOR there. A shipping build with RECTANGLE_OLD_GLIBC builds against an
# older one instead (packaging/floor/glibc_floor.cmake).

# The version of the glibc that `compiler` builds against, as its headers say, in `variable`.
function(rectangle_glibc_version compiler variable)
  execute_process(
    COMMAND ${compiler} -xc++ -E -dM -include features.h /dev/null
    OUTPUT_VARIABLE macros RESULT_VARIABLE failed ERROR_QUIET)
  string(REGEX MATCH "#define __GLIBC__ ([0-9]+)" major "${macros}")
  set(major ${CMAKE_MATCH_1})
  string(REGEX MATCH "#define __GLIBC_MINOR__ ([0-9]+)" minor "${macros}")
  set(minor ${CMAKE_MATCH_1})
  if(failed OR major STREQUAL "" OR minor STREQUAL "")
    message(FATAL_ERROR "${compiler} does not build against glibc: its version is not known")
  endif()
  set(${variable} ${major}.${minor} PARENT_SCOPE)
endfunction()

# The program built for this system's own C library: its floor is that C library's version.
macro(rectangle_build_for_this_glibc)
  function(rectangle_use_old_glibc target)
  endfunction()
  if(NOT WIN32)
    rectangle_glibc_version(${CMAKE_CXX_COMPILER} RECTANGLE_GLIBC_FLOOR)
    message(STATUS "Built for this system's C library: glibc ${RECTANGLE_GLIBC_FLOOR} or newer")
    if(CMAKE_CROSSCOMPILING)
      # Where the cross compiler's C library is, for dpkg-shlibdeps.
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libc.so.6
        OUTPUT_VARIABLE libc OUTPUT_STRIP_TRAILING_WHITESPACE)
      get_filename_component(RECTANGLE_CROSS_LIBC_FOLDER "${libc}" DIRECTORY)
      get_filename_component(RECTANGLE_CROSS_LIBC_FOLDER "${RECTANGLE_CROSS_LIBC_FOLDER}" REALPATH)
    endif()
  endif()
endmacro()
