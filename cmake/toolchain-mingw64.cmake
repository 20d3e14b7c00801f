# Cross-builds for 64-bit Windows with Debian's mingw-w64 (GCC with POSIX threads, so that
# std::thread and std::jthread work), linked statically: the programs need no DLL beside them.
# The tests run under wine64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELTRO_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELTRO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELTRO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VELTRO_MINGW_PREFIX}-windres)

find_program(VELTRO_CCACHE ccache)
if(VELTRO_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${VELTRO_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${VELTRO_CCACHE})
endif()

# Only the cross toolchain's own headers and libraries: nothing of the Linux system.
set(CMAKE_FIND_ROOT_PATH /usr/${VELTRO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ run-times and winpthread inside each program.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(VELTRO_WINE wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(VELTRO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELTRO_WINE})
endif()
