# Cross-building the 64-bit ARM Linux program with Debian's g++-aarch64-linux-gnu. Programs
# built here run on this machine under qemu-user (qemu-aarch64 with the cross compiler's
# sysroot), without registering it with the kernel.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${CROSS_TRIPLE}-g++)

set(RECTANGLE_SYSROOT /usr/${CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${RECTANGLE_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(RECTANGLE_QEMU qemu-aarch64)
if(RECTANGLE_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RECTANGLE_QEMU} -L ${RECTANGLE_SYSROOT})
endif()
