# A shipping build's C library floor (RECTANGLE_OLD_GLIBC, on in the shipping and arm64
# presets): the Linux program starts on every glibc from 2.17 on. It is compiled and linked
# against the oldest C library the project fetches (Debian 11's glibc 2.31, fetch_sysroot.sh
# beside this file, unpacked into the build tree), so its symbol versions are the ones glibc
# 2.31 had for what it calls, none above GLIBC_2.17. The C++ runtime stays static, from this
# compiler; the symbols it takes from newer C libraries come from old_glibc.cpp beside this
# file. g++ (12 and 14) and clang (14 and 19) build it so; after every link the program is
# checked against the floor (glibc_floor.py), so a tree never packs a program that needs more.
#
# rectangle_use_old_glibc(target) compiles a target against the old C library's headers and,
# for an executable, links it against its start files and libraries. The program's targets
# and the unwinding probe of the tests use it, nothing else: the test programs link against
# this machine's own libraries, as GoogleTest was built for them (objects compiled against
# older headers link there too).
#
# Without it the program is built for the system it is built on (cmake/c_library.cmake), and
# nothing is fetched.
set(RECTANGLE_GLIBC_FLOOR 2.17)  # the oldest glibc the packages are for

if(WIN32 OR NOT deb_architecture MATCHES "^(amd64|arm64)$")
  message(FATAL_ERROR "RECTANGLE_OLD_GLIBC is for the amd64 and arm64 Linux builds")
endif()

set(RECTANGLE_OLD_GLIBC_ROOT ${CMAKE_BINARY_DIR}/glibc-2.31/root)
message(STATUS "Fetching glibc 2.31 (Debian 11) for ${deb_architecture}")
set(floor_folder ${CMAKE_CURRENT_LIST_DIR})
execute_process(
  COMMAND ${floor_folder}/fetch_sysroot.sh ${deb_architecture} ${CMAKE_BINARY_DIR}/glibc-2.31
  RESULT_VARIABLE fetched)
if(NOT fetched EQUAL 0)
  message(FATAL_ERROR "This shipping build is built against Debian 11's glibc 2.31, which "
    "could not be fetched (the cause is above). The program itself needs none of it: make run, "
    "make build and make check build it for this machine's C library, offline. To pack that "
    "program instead, configure this tree without the floor (cmake --preset shipping "
    "-DRECTANGLE_OLD_GLIBC=OFF, then make deb again): its packages then need this machine's "
    "glibc or newer.")
endif()

# The compiler's own header folders (the C++ library's, its built-in ones), as it lists them
# itself and in its order, then the old C library's in their place; a cross compiler would
# otherwise read its own newer C headers first. A folder of the C library's is one that holds
# features.h or gnu/stubs.h (the multiarch one); /usr/local/include holds what was built for
# this machine. Each folder is one argument, whatever characters its name has.
set(root ${RECTANGLE_OLD_GLIBC_ROOT})
# The root as the compiler and the linker are given it: named from the build tree, where
# Ninja runs every command (and the probes below run), whatever the folders above it are
# called. Named in full, a $ in a folder's name would reach a link option escaped twice by
# CMake 3.25, and a shell would expand it: the link would take this machine's C library.
if(CMAKE_GENERATOR MATCHES "Ninja")
  file(RELATIVE_PATH given_root ${CMAKE_BINARY_DIR} ${root})
elseif(root MATCHES "[$`\\\"]")
  message(FATAL_ERROR "The glibc floor cannot be built under ${CMAKE_BINARY_DIR} with "
    "${CMAKE_GENERATOR}: its name has ${CMAKE_MATCH_0}, which CMake does not pass whole to the "
    "linker. Use Ninja (-G Ninja, as the presets do), or a folder without it.")
else()
  set(given_root ${root})
endif()
execute_process(
  COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -xc++ -E -v /dev/null
  OUTPUT_QUIET ERROR_VARIABLE compiler_says)
string(REGEX REPLACE ".*#include <...> search starts here:\n(.*)\nEnd of search list.*" "\\1"
  search_list "${compiler_says}")
string(REPLACE "\n" ";" search_list "${search_list}")
set(include_options -nostdinc)
foreach(folder IN LISTS search_list)
  string(STRIP "${folder}" folder)
  get_filename_component(real "${folder}" REALPATH)
  if(NOT EXISTS "${folder}/features.h" AND NOT EXISTS "${folder}/gnu/stubs.h"
     AND NOT real STREQUAL "/usr/local/include")
    list(APPEND include_options "-isystem${folder}")
  endif()
endforeach()
foreach(folder IN ITEMS "usr/include/${multiarch}" "usr/include")
  if(EXISTS "${root}/${folder}")
    list(APPEND include_options "-isystem${given_root}/${folder}")
  endif()
endforeach()

# The old C library's start files and libraries, and no others: --sysroot alone would still
# take this machine's crt1.o and libc.so (check with -Wl,--trace). clang looks for GCC's
# runtime (crtbegin.o, libstdc++, libgcc) inside the root it is given, which has none: it is
# told where its GCC is, the one it finds without a root.
set(library_folders "${given_root}/usr/lib/${multiarch}" "${given_root}/lib/${multiarch}")
set(link_options "--sysroot=${given_root}" "-B${given_root}/usr/lib/${multiarch}")
foreach(folder IN LISTS library_folders)
  list(APPEND link_options "-L${folder}")
endforeach()
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -v -xc++ -E /dev/null
    OUTPUT_QUIET ERROR_VARIABLE compiler_says)
  string(REGEX MATCH "Selected GCC installation: ([^\n]*)/lib(32|64)?/gcc(-cross)?/"
    selected "${compiler_says}")
  if(NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} finds no GCC installation, whose C++ runtime "
      "the program links")
  endif()
  get_filename_component(gcc_prefix "${CMAKE_MATCH_1}" REALPATH)
  list(PREPEND link_options "--gcc-toolchain=${gcc_prefix}")
endif()

# What this compiler's C++ runtime takes from a C library newer than glibc 2.31: a probe that
# takes what the program takes from the runtime (the exceptions' allocation and unwinding,
# the float conversions) is linked as the program is, with nothing supplied, and the
# references left undefined are the symbols old_glibc.cpp must define, each asked for by
# its macro in `supplied_macros`.
set(suppliable __libc_single_threaded _dl_find_object pthread_once __isoc23_strtoul)
# (The compiler is run directly, every option one argument, so folders with spaces stay whole;
# LINKER: is CMake's own prefix.)
string(REPLACE "LINKER:" "-Wl," probe_link_options
  "${link_options};${RECTANGLE_RUNTIME_LINK_OPTIONS}")
function(rectangle_link_floor_probe name definitions undefined)
  set(folder ${CMAKE_BINARY_DIR}/floor-probe)
  file(MAKE_DIRECTORY ${folder})
  execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 ${include_options} ${definitions}
            ${floor_folder}/floor_probe.cpp ${floor_folder}/old_glibc.cpp
            ${probe_link_options} -o ${folder}/${name}-probe
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    RESULT_VARIABLE failed OUTPUT_VARIABLE says ERROR_VARIABLE says)
  string(REGEX MATCHALL "undefined reference to `[^']+'" missing "${says}")
  list(TRANSFORM missing REPLACE "undefined reference to `([^']+)'" "\\1")
  list(REMOVE_DUPLICATES missing)
  if(failed AND NOT missing)
    message(FATAL_ERROR "A probe linked against glibc 2.31 does not build:\n${says}")
  endif()
  set(${undefined} ${missing} PARENT_SCOPE)
endfunction()

rectangle_link_floor_probe(bare "" taken)
set(supplied)
set(supplied_macros)
set(unsuppliable)
foreach(symbol IN LISTS taken)
  if(symbol IN_LIST suppliable)
    list(APPEND supplied ${symbol})
    string(TOUPPER "${symbol}" macro)
    string(REGEX REPLACE "^_+" "" macro "${macro}")
    list(APPEND supplied_macros RECTANGLE_SUPPLIES_${macro})
  else()
    list(APPEND unsuppliable ${symbol})
  endif()
endforeach()
if(NOT unsuppliable)
  list(TRANSFORM supplied_macros PREPEND -D OUTPUT_VARIABLE definitions)
  rectangle_link_floor_probe(supplied "${definitions}" unsuppliable)
endif()
# A runtime that takes what old_glibc.cpp does not supply cannot keep the floor: the program
# is then built for this machine's C library, which is said here with the symbols, and the
# test glibc_floor_kept fails naming them.
if(unsuppliable)
  list(JOIN unsuppliable ", " unsuppliable)
  set(RECTANGLE_FLOOR_NOT_KEPT "this compiler's C++ runtime takes ${unsuppliable} from a C \
library newer than glibc 2.31, which old_glibc.cpp does not supply")
  message(WARNING "The glibc ${RECTANGLE_GLIBC_FLOOR} floor cannot be kept: "
    "${RECTANGLE_FLOOR_NOT_KEPT}. The program is built for this machine's C library instead.")
  set(RECTANGLE_OLD_GLIBC OFF)
  rectangle_build_for_this_glibc()
  return()
endif()
list(JOIN supplied ", " supplied)
message(STATUS "Built for glibc ${RECTANGLE_GLIBC_FLOOR} and newer; the C++ runtime's "
  "symbols of newer C libraries supplied by old_glibc.cpp: ${supplied}")

function(rectangle_use_old_glibc target)
  target_compile_options(${target} PRIVATE ${include_options})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_sources(${target} PRIVATE ${floor_folder}/old_glibc.cpp)
    target_compile_definitions(${target} PRIVATE ${supplied_macros})  # read by old_glibc.cpp
    target_link_options(${target} PRIVATE ${link_options})
  endif()
endfunction()

# How the tests run a program of this build on the old C library itself: its own loader with
# its libraries (under qemu-user with it as the root, for another architecture), and its own
# gconv modules for the terminal's encoding.
set(RECTANGLE_OLD_GLIBC_GCONV ${root}/usr/lib/${multiarch}/gconv)
if(CMAKE_CROSSCOMPILING)
  set(RECTANGLE_OLD_GLIBC_RUNNER ${RECTANGLE_QEMU} -L ${root})  # qemu: the toolchain file's
else()
  file(GLOB loader ${root}/lib/${multiarch}/ld-linux*.so.*)
  set(RECTANGLE_OLD_GLIBC_RUNNER ${loader} --library-path ${root}/lib/${multiarch})
endif()

# After every link the program is held to the floor, so that whatever reached the link (a
# compiler that took another C library after all, a folder name a tool split), no tree of
# this kind ever holds, or packs, a program that asks more of the C library than its
# packages say.
find_program(PYTHON3 python3)
if(NOT PYTHON3)
  message(FATAL_ERROR "python3 checks the program against the glibc floor (Debian: python3)")
endif()
add_custom_command(TARGET rectangle POST_BUILD
  COMMAND ${PYTHON3} ${floor_folder}/glibc_floor.py ${CMAKE_READELF} ${RECTANGLE_GLIBC_FLOOR}
          $<TARGET_FILE:rectangle>
  VERBATIM)
