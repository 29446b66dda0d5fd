# Cross build for a Debian Linux architecture with Debian's cross compiler
# g++-TRIPLET; the tests run under qemu-user through CMake's emulator hook.
#   cmake -B build/s390x -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-linux-gnu.cmake -DQUELMORN_TRIPLET=s390x-linux-gnu
# TRIPLET is the compiler's prefix, one of those in cmake/architectures.txt,
# which also names the emulator; another builds, without an emulator.
if(NOT QUELMORN_TRIPLET)
  message(FATAL_ERROR "toolchain-linux-gnu.cmake needs -DQUELMORN_TRIPLET=<compiler prefix>")
endif()
# The checks CMake compiles in projects of their own read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUELMORN_TRIPLET)

# The processor as CMake names it, and the emulator that runs its programs.
string(REGEX MATCH "^[^-]+" quelmorn_cpu "${QUELMORN_TRIPLET}")
if(quelmorn_cpu MATCHES "^i[3-6]86$")
  # Under qemu-i386 the child of a dynamically linked program's fork hangs
  # before its first system call; the tests fork, so they link statically.
  set(QUELMORN_STATIC_TESTS ON)
endif()
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/architectures.txt quelmorn_arch_line
     REGEX "^[a-z0-9]+ +${QUELMORN_TRIPLET} ")
string(REGEX MATCH "^[a-z0-9]+ +[^ ]+ +([^ ]+)" quelmorn_arch_line "${quelmorn_arch_line}")
set(quelmorn_qemu ${CMAKE_MATCH_1})
if(NOT quelmorn_qemu)
  message(WARNING "${QUELMORN_TRIPLET} is not in cmake/architectures.txt: no emulator runs its tests")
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

# The sysroot's libraries ahead of the loader's cache, which names the
# machine's own libraries of the architecture where multiarch installed them.
if(quelmorn_qemu)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${quelmorn_qemu} -L /usr/${QUELMORN_TRIPLET}
      -E LD_LIBRARY_PATH=/usr/${QUELMORN_TRIPLET}/lib)
endif()
