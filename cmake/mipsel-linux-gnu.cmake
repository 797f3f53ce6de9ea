# Cross build for the controller: 32-bit MIPS, little-endian, Debian's cross toolchain.
# KAR_MIPSEL_SYSROOT names the folder made by scripts/mipsel-sysroot.sh.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(CMAKE_C_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mipsel-linux-gnu-g++)

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KAR_MIPSEL_SYSROOT)
if(NOT KAR_MIPSEL_SYSROOT)
  message(FATAL_ERROR "set KAR_MIPSEL_SYSROOT to the folder made by scripts/mipsel-sysroot.sh")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH "${KAR_MIPSEL_SYSROOT}" /usr/mipsel-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# qemu-user runs the tests; unlike the kernel on the controller it does not fix up unaligned
# accesses, so a misaligned 16-bit load in the plug-in fails here instead of slowing down there.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-mipsel-static -L /usr/mipsel-linux-gnu)
