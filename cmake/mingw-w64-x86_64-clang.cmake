# The program for 64-bit Windows: clang 16 targeting mingw-w64, with mingw-w64's GCC runtime and
# libstdc++ (ABI-compatible with the libraries built by GCC). GCC 12 miscompiles coroutine
# temporaries, so the program's own code and QCoro are built by clang. Thread-locals as GCC makes them
# (emulated), so libstdc++'s own (std::call_once) link.
# VELTRO_MINGW_PREFIX: the folder of the cross-built libraries (scripts/windows_cross.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_gcc /usr/lib/gcc/x86_64-w64-mingw32/12-posix)
set(CMAKE_C_COMPILER clang-16)
set(CMAKE_CXX_COMPILER clang++-16)
set(CMAKE_C_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_CXX_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_CXX_FLAGS_INIT "-femulated-tls -nostdinc++ -isystem ${_gcc}/include/c++ -isystem ${_gcc}/include/c++/x86_64-w64-mingw32 -isystem ${_gcc}/include/c++/backward")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-L${_gcc} -pthread")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-L${_gcc} -pthread")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-L${_gcc} -pthread")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64-search.cmake)
