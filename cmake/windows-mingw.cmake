# Cross-compiling for 64-bit Windows with mingw-w64 (posix threads: std::thread and Qt
# need them) against the prefix built by scripts/windows/toolchain.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/windows-mingw.cmake -DZIVORA_WINDOWS_PREFIX=<prefix> …
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)
set(CMAKE_AR ${_triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_triple}-gcc-ranlib-posix CACHE FILEPATH "")

# Try-compiles see the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZIVORA_WINDOWS_PREFIX)
if(NOT ZIVORA_WINDOWS_PREFIX AND DEFINED ENV{ZIVORA_WINDOWS_PREFIX})
    set(ZIVORA_WINDOWS_PREFIX "$ENV{ZIVORA_WINDOWS_PREFIX}")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${_triple} ${ZIVORA_WINDOWS_PREFIX})
list(APPEND CMAKE_PREFIX_PATH ${ZIVORA_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config looks only in the prefix, never at the Linux host's .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "${ZIVORA_WINDOWS_PREFIX}/lib/pkgconfig:${ZIVORA_WINDOWS_PREFIX}/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(ENV{PKG_CONFIG_PATH} "")

# Qt's host tools (moc, rcc, uic) come from Debian's qt6-base-dev-tools, same version.
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")

# Tests and tools run through Wine when ctest or a custom command needs them.
set(CMAKE_CROSSCOMPILING_EMULATOR wine CACHE STRING "")
