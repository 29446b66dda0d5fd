# Cross build for aarch64 Linux with Debian's g++-aarch64-linux-gnu; the tests
# run under qemu-user (package qemu-user) through CMake's emulator hook.
#   cmake -B build/arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux-gnu.cmake
set(QUELMORN_TRIPLET aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-linux-gnu.cmake)
