# SPDX-License-Identifier: MIT
# The 32-bit Raspberry Pi build, for every Pi from the Zero and the Pi 1
# (ARMv6, ARM1176) on: Debian's arm-linux-gnueabi (armel) cross compiler,
# whose code is ARMv5TE with soft float, linked statically so that the
# programs need nothing of the Pi's own libraries, whatever its userland.
# (Debian's armhf libraries, static ones too, are ARMv7 code: they do not run
# on an ARMv6 Pi.) The tests run under qemu-user on the ARM1176.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(MELO_STATIC ON)
# Statically linked, the programs need no loader and no -L.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static -cpu arm1176)
# Pi OS's 32-bit userland is armhf: the package installs there, and its
# programs, needing no library, run there.
set(MELO_DEB_ARCHITECTURE armhf)
# The name the tests and make know this build by (build-<name>/).
set(MELO_HOST_KIND pi32)
