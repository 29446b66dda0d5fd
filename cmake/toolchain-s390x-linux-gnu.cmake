# Cross build for s390x Linux (64-bit, big-endian) with Debian's g++-s390x-linux-gnu; the tests
# run under qemu-user (package qemu-user) through CMake's emulator hook.
#   cmake -B build/s390x -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-s390x-linux-gnu.cmake
set(QUELMORN_TRIPLET s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-linux-gnu.cmake)
