# What the program carries and needs, as this build reads it, for the release's bill of
# materials (scripts/release/bill_of_materials.py, through packaging.env): the C++ runtime and libgcc
# it links in are those of the GCC that the compiler takes them from, `bom_runtime_version`;
# a Linux program needs glibc from RECTANGLE_GLIBC_FLOOR on and was built against
# `bom_glibc_built_against`; a Windows program links in the mingw-w64 runtime of
# `bom_mingw_version` (with winpthreads and libssp, from the same GCC).

# The GCC whose runtime the compiler links, by its full version as that GCC says it
# (-dumpfullversion): g++ itself, or for clang the GCC installation it selects, whose
# release its C++ headers say (_GLIBCXX_RELEASE), by that GCC's own driver where it is here.
# Never CMake's reading of a distribution's suffix: Debian's mingw-w64 g++ says "12-posix",
# which CMake reads as 12.0.0, a GCC that never was. Where the driver names no full version,
# the package it was installed from does (dpkg's, or rpm's); the libstdc++ headers' date
# (__GLIBCXX__) goes beside it, which a reader can match to a GCC release.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -xc++ -E -dM -include cstddef /dev/null
  OUTPUT_VARIABLE macros ERROR_QUIET)
string(REGEX MATCH "#define __GLIBCXX__ ([0-9]+)" found "${macros}")
set(bom_runtime_date "${CMAKE_MATCH_1}")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(runtime_driver ${CMAKE_CXX_COMPILER})
else()
  string(REGEX MATCH "#define _GLIBCXX_RELEASE ([0-9]+)" found "${macros}")
  set(runtime_release ${CMAKE_MATCH_1})
  find_program(runtime_driver NAMES g++-${runtime_release} NO_CACHE)
endif()
set(bom_runtime_version "${runtime_release}")  # (all that is known where no driver is here)
if(runtime_driver)
  execute_process(COMMAND ${runtime_driver} -dumpfullversion
    OUTPUT_VARIABLE bom_runtime_version OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT bom_runtime_version MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$" AND runtime_driver)
  get_filename_component(driver_file ${runtime_driver} REALPATH)
  execute_process(COMMAND dpkg-query -S ${driver_file} OUTPUT_VARIABLE owner ERROR_QUIET
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX REPLACE ":.*" "" owner "${owner}")
  set(packaged "")
  if(owner)
    execute_process(COMMAND dpkg-query -W -f=\${Version} ${owner} OUTPUT_VARIABLE packaged
      ERROR_QUIET)
  else()
    execute_process(COMMAND rpm -qf --qf %{VERSION} ${driver_file} OUTPUT_VARIABLE packaged
      ERROR_QUIET)
  endif()
  if(packaged MATCHES "^([0-9]+\\.[0-9]+\\.[0-9]+)")
    set(bom_runtime_version ${CMAKE_MATCH_1})
  else()
    message(WARNING "The GCC of ${runtime_driver} names no full version "
      "(\"${bom_runtime_version}\"), nor does a package it was installed from: the bill of "
      "materials gives its C++ runtime that version")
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
