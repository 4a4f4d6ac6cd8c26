# Cross-compiling Lanterna for Windows with mingw-w64 (Debian's gcc-mingw-w64).
# LANTERNA_MINGW_ARCH: x86_64 (the default) or i686. The 32-bit build keeps
# its floating point in SSE registers, as x86-64 does, so the snow's
# arithmetic rounds the same in both.
set(CMAKE_SYSTEM_NAME Windows)
if(NOT LANTERNA_MINGW_ARCH)
  set(LANTERNA_MINGW_ARCH x86_64)
endif()
set(LANTERNA_MINGW_ARCH ${LANTERNA_MINGW_ARCH} CACHE STRING "x86_64 or i686")
set(CMAKE_SYSTEM_PROCESSOR ${LANTERNA_MINGW_ARCH})
set(triple ${LANTERNA_MINGW_ARCH}-w64-mingw32)
# The posix thread model, as Debian's default alternative may not be.
find_program(CMAKE_C_COMPILER NAMES ${triple}-gcc-posix ${triple}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${triple}-g++-posix ${triple}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${triple}-windres REQUIRED)
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
if(LANTERNA_MINGW_ARCH STREQUAL "i686")
  set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
  set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
endif()
