# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-building for 64-bit Windows with Debian's mingw-w64 (make windows).
# The -posix compilers: the win32 thread model has no std::mutex or std::thread.
# FC_WINDOWS_PREFIX (environment or cache) holds the cross-built libraries.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT FC_WINDOWS_PREFIX)
  if(DEFINED ENV{FC_WINDOWS_PREFIX})
    set(FC_WINDOWS_PREFIX $ENV{FC_WINDOWS_PREFIX})
  else()
    set(FC_WINDOWS_PREFIX ${CMAKE_CURRENT_LIST_DIR}/../build-windows/prefix)
  endif()
endif()
get_filename_component(FC_WINDOWS_PREFIX ${FC_WINDOWS_PREFIX} ABSOLUTE)
# try_compile projects read this file again and see only the environment.
set(ENV{FC_WINDOWS_PREFIX} ${FC_WINDOWS_PREFIX})

set(CMAKE_FIND_ROOT_PATH ${FC_WINDOWS_PREFIX} /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Only system DLLs: no libwinpthread-1.dll, libstdc++ or libgcc beside the exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# pkg-config sees only the cross-built libraries, with their static dependencies.
set(ENV{PKG_CONFIG_LIBDIR} ${FC_WINDOWS_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(PKG_CONFIG_EXECUTABLE ${CMAKE_CURRENT_LIST_DIR}/../scripts/windows-pkg-config CACHE FILEPATH
    "pkg-config for the Windows libraries")

# Tests and build-time helpers run under Wine, in a prefix of the build's own.
find_program(FC_WINE wine)
if(FC_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env WINEPREFIX=${FC_WINDOWS_PREFIX}/../wine WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
      ${FC_WINE})
endif()
