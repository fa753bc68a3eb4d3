# Cross-compiling the program for 64-bit Windows with Debian's mingw-w64 (the POSIX thread model, for
# std::thread). VELTRO_MINGW_PREFIX: the folder of the cross-built libraries (scripts/windows_cross.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64-search.cmake)
