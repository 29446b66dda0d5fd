# Cross build for a Debian Linux architecture with Debian's cross compiler
# g++-TRIPLET; the tests run under qemu-user through CMake's emulator hook.
#   cmake -B build/s390x -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-linux-gnu.cmake -DQUELMORN_TRIPLET=s390x-linux-gnu
# TRIPLET is the compiler's prefix: aarch64-linux-gnu, s390x-linux-gnu,
# i686-linux-gnu, arm-linux-gnueabihf, arm-linux-gnueabi,
# powerpc64le-linux-gnu, mips64el-linux-gnuabi64, riscv64-linux-gnu,
# powerpc-linux-gnu, m68k-linux-gnu, hppa-linux-gnu, mips-linux-gnu,
# powerpc64-linux-gnu, sparc64-linux-gnu, alpha-linux-gnu.
if(NOT QUELMORN_TRIPLET)
  message(FATAL_ERROR "toolchain-linux-gnu.cmake needs -DQUELMORN_TRIPLET=<compiler prefix>")
endif()
# The checks CMake compiles in projects of their own read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUELMORN_TRIPLET)

# The processor as CMake names it and the emulator that runs its programs.
string(REGEX MATCH "^[^-]+" quelmorn_cpu "${QUELMORN_TRIPLET}")
if(quelmorn_cpu MATCHES "^i[3-6]86$")
  set(quelmorn_qemu i386)
  # Under qemu-i386 the child of a dynamically linked program's fork hangs
  # before its first system call; the tests fork, so they link statically.
  set(QUELMORN_STATIC_TESTS ON)
elseif(quelmorn_cpu MATCHES "^arm")
  set(quelmorn_qemu arm)
elseif(quelmorn_cpu MATCHES "^powerpc")
  # qemu names POWER ppc, ppc64 and ppc64le.
  string(REPLACE powerpc ppc quelmorn_qemu ${quelmorn_cpu})
else()
  set(quelmorn_qemu ${quelmorn_cpu})
endif()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${quelmorn_cpu})

set(CMAKE_C_COMPILER ${QUELMORN_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QUELMORN_TRIPLET}-g++)

# The target's libraries and headers only, never the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${QUELMORN_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian links every program with a read-only relocation table; its compilers
# do so unasked, all but mips64el's.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-z,relro")
# Debian's programs are position-independent where the platform allows; the
# m68k and alpha cross compilers need asking (hppa has no such programs).
if(quelmorn_cpu MATCHES "^(m68k|alpha)$")
  set(CMAKE_C_FLAGS_INIT "-fPIE")
  set(CMAKE_CXX_FLAGS_INIT "-fPIE")
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -pie")
endif()

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${quelmorn_qemu} -L /usr/${QUELMORN_TRIPLET})
