# Cross-builds for 64-bit Windows with Debian's mingw-w64 (posix threads,
# which std::thread and std::mutex need) against the libraries that
# tools/windows-deps.sh builds, and runs the built programs (tests, helpers
# run at build time) under Wine:
#
#   cmake -S . -B build-windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/MinGW64.cmake \
#     -DZC_WINDOWS_DEPS_PREFIX="$(bash tools/windows-deps.sh | tail -n 1)"
#
# Without ZC_WINDOWS_DEPS_PREFIX (variable or environment) the last prefix
# that script completed is used.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZC_MINGW_HOST x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${ZC_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZC_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${ZC_MINGW_HOST}-windres)
set(CMAKE_AR ${ZC_MINGW_HOST}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${ZC_MINGW_HOST}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT ZC_WINDOWS_DEPS_PREFIX)
  if(DEFINED ENV{ZC_WINDOWS_DEPS_PREFIX} AND NOT "$ENV{ZC_WINDOWS_DEPS_PREFIX}" STREQUAL "")
    set(ZC_WINDOWS_DEPS_PREFIX "$ENV{ZC_WINDOWS_DEPS_PREFIX}")
  elseif(DEFINED ENV{ZC_WINDOWS_DEPS_CACHE} AND NOT "$ENV{ZC_WINDOWS_DEPS_CACHE}" STREQUAL "")
    set(ZC_WINDOWS_DEPS_PREFIX "$ENV{ZC_WINDOWS_DEPS_CACHE}/current")
  else()
    set(ZC_WINDOWS_DEPS_PREFIX /var/cache/zorvexc/windows-deps/current)
  endif()
endif()
# A fixed path, so that a later dependency build does not change this tree's
# libraries under it.
file(REAL_PATH "${ZC_WINDOWS_DEPS_PREFIX}" ZC_WINDOWS_DEPS_PREFIX)
set(ZC_WINDOWS_DEPS_PREFIX "${ZC_WINDOWS_DEPS_PREFIX}" CACHE PATH "Windows libraries (tools/windows-deps.sh)")
# try_compile projects read this file again and need the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZC_WINDOWS_DEPS_PREFIX)

# Libraries and headers from the prefix first, then the MinGW runtime;
# programs (pkg-config, code generators) from the build machine.
set(CMAKE_FIND_ROOT_PATH "${ZC_WINDOWS_DEPS_PREFIX}" /usr/${ZC_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# CMake's Windows-GNU platform file, read after this one, puts .dll.a before
# .a, so a library that the MinGW runtime has both ways (libz-mingw-w64-dev's
# libz.dll.a, whose DLL it does not ship; libpthread.dll.a) is found as the
# DLL there. The prefix comes first and has only the static zlib; the
# pkg-config files link nothing else from the runtime by name.

# pkg-config sees the prefix and nothing of the build machine.
set(PKG_CONFIG_EXECUTABLE pkg-config CACHE FILEPATH "")
set(ENV{PKG_CONFIG_LIBDIR} "${ZC_WINDOWS_DEPS_PREFIX}/lib/pkgconfig:${ZC_WINDOWS_DEPS_PREFIX}/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
# Every library but OpenAL Soft is static, so their private dependencies
# (libpng's zlib, curl's Windows libraries) belong on the link line too.
set(PKG_CONFIG_ARGN --static)
# FindwxWidgets asks wx-config when cross-compiling; the build machine's own
# would describe the GTK build.
set(wxWidgets_CONFIG_EXECUTABLE "${ZC_WINDOWS_DEPS_PREFIX}/bin/wx-config" CACHE FILEPATH "")

# No MinGW runtime DLL beside the programs: libgcc, libstdc++ and winpthread
# are linked in. DLLs of the prefix are still linked through their import
# libraries, which CMake passes by full path.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
# Players get the programs without their symbols: half the size, which is
# what the launcher downloads when it fetches the updater.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

# Built programs run under Wine, with the prefix's DLLs on their path.
get_filename_component(ZC_WINE_RUN "${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run.sh" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${ZC_WINE_RUN};--dll-dir=${ZC_WINDOWS_DEPS_PREFIX}/bin")
