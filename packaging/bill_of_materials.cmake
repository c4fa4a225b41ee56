# What the program carries and needs, as this build reads it, for the release's bill of
# materials (scripts/bill_of_materials.py, through packaging.env): the C++ runtime and libgcc
# it links in are those of the GCC that the compiler takes them from; a Linux program needs
# glibc from RECTANGLE_GLIBC_FLOOR on and was built against `bom_glibc_built_against`; a
# Windows program links in the mingw-w64 runtime of `bom_mingw_version` (with winpthreads and
# libssp, from the same GCC).

# The GCC whose runtime the compiler links: g++ itself, or for clang the GCC installation it
# selects, whose version its C++ headers say (_GLIBCXX_RELEASE) and, where that GCC's own
# driver is here, the driver (-dumpfullversion).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(bom_runtime_version ${CMAKE_CXX_COMPILER_VERSION})
else()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -xc++ -E -dM -include cstddef /dev/null
    OUTPUT_VARIABLE macros ERROR_QUIET)
  string(REGEX MATCH "#define _GLIBCXX_RELEASE ([0-9]+)" release "${macros}")
  set(bom_runtime_version ${CMAKE_MATCH_1})
  find_program(runtime_gcc NAMES g++-${bom_runtime_version} NO_CACHE)
  if(runtime_gcc)
    execute_process(COMMAND ${runtime_gcc} -dumpfullversion
      OUTPUT_VARIABLE bom_runtime_version OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
endif()

# The glibc the Linux program was built against: the old one's headers say its version.
set(bom_glibc_built_against "")
if(NOT WIN32)
  if(RECTANGLE_OLD_GLIBC_ROOT)
    file(STRINGS ${RECTANGLE_OLD_GLIBC_ROOT}/usr/include/features.h version_lines
      REGEX "^#define[ \t]+__GLIBC(_MINOR)?__[ \t]+[0-9]+")
    string(REGEX REPLACE ".*__GLIBC__[ \t]+([0-9]+).*__GLIBC_MINOR__[ \t]+([0-9]+).*" "\\1.\\2"
      bom_glibc_built_against "${version_lines}")
  else()
    rectangle_glibc_version(${CMAKE_CXX_COMPILER} bom_glibc_built_against)
  endif()
endif()

# The mingw-w64 runtime's version, as its headers say.
set(bom_mingw_version "")
if(WIN32)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -xc++ -E -dM -include _mingw.h /dev/null
    OUTPUT_VARIABLE macros ERROR_QUIET)
  foreach(part MAJOR MINOR BUGFIX)
    string(REGEX MATCH "#define __MINGW64_VERSION_${part} ([0-9]+)" found "${macros}")
    list(APPEND bom_mingw_version ${CMAKE_MATCH_1})
  endforeach()
  list(JOIN bom_mingw_version "." bom_mingw_version)
endif()
