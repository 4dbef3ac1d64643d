# Cross-compiles the 64-bit Windows programs with mingw-w64.
set(QUIMBAR_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
