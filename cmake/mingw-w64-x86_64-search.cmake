# Where both mingw-w64 toolchain files look: libraries, headers and packages only in mingw-w64's
# root and the cross-built prefix (VELTRO_MINGW_PREFIX), programs on the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${VELTRO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config looks only in the cross prefix.
set(ENV{PKG_CONFIG_LIBDIR} "${VELTRO_MINGW_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELTRO_MINGW_PREFIX)
