# Cross-compiles for 64-bit Windows with Debian's mingw-w64. The POSIX thread model is the one whose
# libstdc++ has std::thread, std::mutex and std::condition_variable; the win32 one lacks them in GCC 12.
#
#   cmake -S . -B build/windows/zantrel -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DZANTREL_WINDOWS_DEPS=$(tools/windows_deps.sh)
#
# ZANTREL_WINDOWS_DEPS is a folder with include/ and lib/ holding the static Windows builds of freeglut,
# GLEW and GoogleTest that tools/windows_deps.sh makes; the environment variable of that name is taken
# when the cache variable is not given.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZANTREL_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZANTREL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZANTREL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZANTREL_MINGW_TRIPLET}-windres)

if(NOT ZANTREL_WINDOWS_DEPS AND DEFINED ENV{ZANTREL_WINDOWS_DEPS})
  set(ZANTREL_WINDOWS_DEPS "$ENV{ZANTREL_WINDOWS_DEPS}")
endif()
set(ZANTREL_WINDOWS_DEPS "${ZANTREL_WINDOWS_DEPS}" CACHE PATH
    "Prefix with include/ and lib/ of the static Windows builds of the dependencies")
# The checks CMake compiles in projects of their own read this file again without the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZANTREL_WINDOWS_DEPS)

# Headers, libraries and package files come from the Windows sysroot and the dependency prefix only, never
# from the host's /usr; programs (generators, scripts) are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${ZANTREL_MINGW_TRIPLET})
if(ZANTREL_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH "${ZANTREL_WINDOWS_DEPS}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A program copied alone onto a Windows machine has no libgcc, libstdc++ or winpthread DLL beside it:
# those go into the executable, and it imports only Windows' own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)

# Tests built here run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
