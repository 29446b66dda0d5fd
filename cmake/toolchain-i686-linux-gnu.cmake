# Cross build for i386 Linux (32-bit, x87) with Debian's g++-i686-linux-gnu; the tests
# run under qemu-user (package qemu-user) through CMake's emulator hook.
#   cmake -B build/i386 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)

# The target's libraries and headers only, never the host's.
set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386 -L /usr/i686-linux-gnu)

# qemu-user 7.2 hangs in the child of a fork of a dynamically linked i386
# program, and the tests fork; linked statically, they run.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
