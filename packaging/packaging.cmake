# What a tree that packages are made from (RECTANGLE_PACKAGING, on in the shipping and arm64
# presets) knows beyond the program's own build: what scripts/package.sh reads of it, the C
# library it was built against among it (packaging.env), and what its program carries and
# needs, for the bill of materials.
rectangle_shell_word(publisher_word "${RECTANGLE_PUBLISHER}")
rectangle_shell_word(icon_word "${RECTANGLE_ICON}")
rectangle_shell_word(glibc_root_word "${RECTANGLE_OLD_GLIBC_ROOT}")
rectangle_shell_word(cross_libc_folder_word "${RECTANGLE_CROSS_LIBC_FOLDER}")
include(${CMAKE_CURRENT_LIST_DIR}/bill_of_materials.cmake)
configure_file(${CMAKE_CURRENT_LIST_DIR}/packaging.env.in ${CMAKE_BINARY_DIR}/packaging.env @ONLY)
