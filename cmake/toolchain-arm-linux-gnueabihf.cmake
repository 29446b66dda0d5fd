# Cross build for 32-bit ARM Linux, hard float (armhf), with Debian's g++-arm-linux-gnueabihf; the tests
# run under qemu-user (package qemu-user) through CMake's emulator hook.
#   cmake -B build/armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-arm-linux-gnueabihf.cmake
set(QUELMORN_TRIPLET arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-linux-gnu.cmake)
