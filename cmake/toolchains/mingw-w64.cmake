# Shared part of the mingw-w64 toolchains; the including file sets
# QUIMBAR_MINGW_TRIPLE. The -posix compilers carry std::thread and std::mutex,
# and -static links libgcc, libstdc++ and winpthread into each program, so
# that an .exe imports only the DLLs of Windows itself.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1)

set(CMAKE_C_COMPILER ${QUIMBAR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUIMBAR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUIMBAR_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${QUIMBAR_MINGW_TRIPLE}-objdump)
set(CMAKE_OBJCOPY ${QUIMBAR_MINGW_TRIPLE}-objcopy)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Headers and libraries of the target only; the build machine's programs.
set(CMAKE_FIND_ROOT_PATH /usr/${QUIMBAR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The host's pkg-config would report the Linux libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${CMAKE_FIND_ROOT_PATH}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Tests and test discovery run under Wine, in a throwaway prefix of the build
# tree so that nothing of the user's own Wine setup takes part.
set(CMAKE_CROSSCOMPILING_EMULATOR
  env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all wine)
