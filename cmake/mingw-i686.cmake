# Cross build for 32-bit Windows with mingw-w64 (i686), the way Lexishift.dll
# ships. Test programs run under Wine through CMAKE_CROSSCOMPILING_EMULATOR,
# so `ctest` drives the same suites as on a native build.
#
# The posix-thread flavour of the compiler is used so that the whole of the
# C++ library is available; everything from the toolchain (libgcc,
# libstdc++, winpthread) is linked statically, which leaves the binaries
# importing only DLLs that come with Windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(LEXISHIFT_MINGW_PREFIX i686-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${LEXISHIFT_MINGW_PREFIX}-gcc-posix ${LEXISHIFT_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${LEXISHIFT_MINGW_PREFIX}-g++-posix ${LEXISHIFT_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${LEXISHIFT_MINGW_PREFIX}-windres REQUIRED)
find_program(CMAKE_OBJDUMP NAMES ${LEXISHIFT_MINGW_PREFIX}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${LEXISHIFT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows XP-era headers would hide the list-view and theme APIs we use.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 NOMINMAX)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

find_program(LEXISHIFT_WINE NAMES wine)
if(LEXISHIFT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LEXISHIFT_WINE})
endif()
