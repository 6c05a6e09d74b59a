# Cross build for 32-bit Windows with Debian's MinGW-w64 compilers.
# The posix thread model is the one with std::thread and std::mutex.
# MARIVENT_WIN32_DEPS names the folder with the cross-built libraries
# (scripts/install-windows-deps.sh fills it); MARIVENT_WINE_PREFIX the Wine
# prefix that runs the test programs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(MARIVENT_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${MARIVENT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MARIVENT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MARIVENT_MINGW_TRIPLE}-windres)

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MARIVENT_WIN32_DEPS MARIVENT_WINE_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${MARIVENT_MINGW_TRIPLE})
if(MARIVENT_WIN32_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${MARIVENT_WIN32_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# IEEE double arithmetic, as on every other target: the x87 unit's wider
# intermediates would round some results differently (29 / 100 * 100 must
# truncate to 28). Every Windows that runs these programs has SSE2.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

# zlib ships both an import library and a static one; the programs must run
# with the system's DLLs alone.
set(ZLIB_USE_STATIC_LIBS ON)
set(PNG_USE_STATIC_LIBS ON)
# Without -static the programs need the MinGW run-time DLLs and fail to start.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs run under Wine, through a wrapper that sets up its prefix.
if(MARIVENT_WINE_PREFIX)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_CURRENT_LIST_DIR}/../scripts/windows-run.sh --prefix ${MARIVENT_WINE_PREFIX})
endif()
