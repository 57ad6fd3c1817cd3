# Cross-compiling the programs and their tests for 64-bit ARM Linux (Debian's
# g++-aarch64-linux-gnu), run on this machine under qemu-user (Debian's qemu-user).
# The programs link dynamically, as they would be built on an arm64 machine: qemu finds the
# target's loader, libc and libstdc++ through -L in the cross compiler's sysroot. The same
# command goes into SEVRAK_RUN_WRAPPER for the programs that the end-to-end tests start.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
