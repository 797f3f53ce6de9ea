# Cross build for the controller: 32-bit MIPS, little-endian.
#
# Compilers, first that is given:
#   CMAKE_C_COMPILER / CMAKE_CXX_COMPILER   by name or path
#                                           (Debian's g++ 11 is mipsel-linux-gnu-g++-11)
#   KAR_TOOLCHAIN_PREFIX                    an SDK's prefix, e.g. /opt/sdk/bin/mipsel-linux-
#                                           (gcc and g++ are appended)
#   Debian's cross compilers                mipsel-linux-gnu-gcc, mipsel-linux-gnu-g++
# Libraries:
#   CMAKE_SYSROOT        the SDK's sysroot: its glibc, libstdc++ and jsoncpp are linked
#   KAR_MIPSEL_SYSROOT   the folder made by scripts/mipsel-sysroot.sh (jsoncpp, Boost headers);
#                        with CMAKE_SYSROOT it is optional and only adds what the SDK lacks, never
#                        jsoncpp (cmake/jsoncpp.cmake looks for that in CMAKE_SYSROOT alone)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KAR_TOOLCHAIN_PREFIX KAR_MIPSEL_SYSROOT)

if(KAR_TOOLCHAIN_PREFIX)
  set(kar_cc_default "${KAR_TOOLCHAIN_PREFIX}gcc")
  set(kar_cxx_default "${KAR_TOOLCHAIN_PREFIX}g++")
else()
  set(kar_cc_default mipsel-linux-gnu-gcc)
  set(kar_cxx_default mipsel-linux-gnu-g++)
endif()
if(NOT CMAKE_C_COMPILER)
  set(CMAKE_C_COMPILER "${kar_cc_default}")
endif()
if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_CXX_COMPILER "${kar_cxx_default}")
endif()

if(CMAKE_SYSROOT)
  set(kar_target_root "${CMAKE_SYSROOT}")
else()
  if(NOT KAR_MIPSEL_SYSROOT)
    message(FATAL_ERROR "set CMAKE_SYSROOT to the SDK's sysroot, or KAR_MIPSEL_SYSROOT to the "
                        "folder made by scripts/mipsel-sysroot.sh")
  endif()
  set(kar_target_root /usr/mipsel-linux-gnu)
endif()
# The target root first: what the SDK has wins over what KAR_MIPSEL_SYSROOT adds.
list(APPEND CMAKE_FIND_ROOT_PATH ${kar_target_root} ${KAR_MIPSEL_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# qemu-user runs the tests; unlike the kernel on the controller it does not fix up unaligned
# accesses, so a misaligned 16-bit load in the plug-in fails here instead of slowing down there.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-mipsel-static -L ${kar_target_root})
