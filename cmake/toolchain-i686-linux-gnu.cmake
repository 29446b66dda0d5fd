# Cross build for i386 Linux (32-bit, x87) with Debian's g++-i686-linux-gnu; the tests
# run under qemu-user (package qemu-user) through CMake's emulator hook.
#   cmake -B build/i386 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-linux-gnu.cmake
set(QUELMORN_TRIPLET i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-linux-gnu.cmake)
