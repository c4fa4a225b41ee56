# Whether the linker really packs relative relocations (DT_RELR) with -z pack-relative-relocs.
# Some linkers (binutils 2.40 for aarch64) take the flag and ignore it with a warning, so a
# probe with a relative relocation is linked and its dynamic section looked at; the answer
# is cached as RECTANGLE_LINKER_PACKS_RELOCATIONS.
if(NOT DEFINED RECTANGLE_LINKER_PACKS_RELOCATIONS)
  set(probe_dir ${CMAKE_BINARY_DIR}/CMakeFiles/packed-relocations)
  file(WRITE ${probe_dir}/probe.cpp
    "static int value = 1;\nint* pointer = &value;  // a relative relocation\n"
    "int main() { return *pointer - 1; }\n")
  try_compile(probe_linked ${probe_dir}/build ${probe_dir}/probe.cpp
    LINK_OPTIONS "LINKER:-z,pack-relative-relocs"
    COPY_FILE ${probe_dir}/probe)
  set(packed OFF)
  if(probe_linked AND CMAKE_READELF)
    execute_process(COMMAND ${CMAKE_READELF} -d ${probe_dir}/probe
      OUTPUT_VARIABLE dynamic_section ERROR_QUIET)
    if(dynamic_section MATCHES "\\(RELR\\)")
      set(packed ON)
    endif()
  endif()
  message(STATUS "Packed relative relocations: ${packed}")
  set(RECTANGLE_LINKER_PACKS_RELOCATIONS ${packed} CACHE INTERNAL "The linker makes DT_RELR")
endif()
