# Cross build for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64),
# statically linked so that the .exe needs no DLL beside the system's own.
# Test executables run under wine when it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUELMORN_MINGW_PREFIX x86_64-w64-mingw32)
# The posix thread model if installed (GoogleTest's threads need either), else win32.
find_program(QUELMORN_MINGW_CXX NAMES ${QUELMORN_MINGW_PREFIX}-g++-posix ${QUELMORN_MINGW_PREFIX}-g++-win32 ${QUELMORN_MINGW_PREFIX}-g++)
find_program(QUELMORN_MINGW_CC NAMES ${QUELMORN_MINGW_PREFIX}-gcc-posix ${QUELMORN_MINGW_PREFIX}-gcc-win32 ${QUELMORN_MINGW_PREFIX}-gcc)
set(CMAKE_C_COMPILER ${QUELMORN_MINGW_CC})
set(CMAKE_CXX_COMPILER ${QUELMORN_MINGW_CXX})
set(CMAKE_RC_COMPILER ${QUELMORN_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUELMORN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(QUELMORN_WINE NAMES wine)
if(QUELMORN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUELMORN_WINE})
endif()
