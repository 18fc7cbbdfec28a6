# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (posix thread model: std::thread and
# std::mutex need it). The libraries come from the sysroot that scripts/windows/sysroot.sh builds;
# its path is given as KV_WIN_SYSROOT (cache variable or environment).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(kv_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${kv_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${kv_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${kv_mingw}-windres)
set(CMAKE_AR ${kv_mingw}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${kv_mingw}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT KV_WIN_SYSROOT AND DEFINED ENV{KV_WIN_SYSROOT})
  set(KV_WIN_SYSROOT "$ENV{KV_WIN_SYSROOT}")
endif()
# try_compile() projects read this file again and need the same sysroot.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KV_WIN_SYSROOT)

set(CMAKE_FIND_ROOT_PATH /usr/${kv_mingw})
if(KV_WIN_SYSROOT)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${KV_WIN_SYSROOT}")
  # pkg-config must see only Windows libraries, never the build machine's.
  set(ENV{PKG_CONFIG_LIBDIR} "${KV_WIN_SYSROOT}/lib/pkgconfig:${KV_WIN_SYSROOT}/share/pkgconfig:/usr/${kv_mingw}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
