# Cross-compiles for 64-bit ARM Linux with Debian's aarch64 toolchain and the arm64 builds of the
# libraries, installed beside the machine's own (multiarch; tools/ensure_deps.sh arm64 installs them).
#
#   cmake -S . -B build/arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#
# Programs built here run on this machine under qemu-user (tools/qemu_aarch64.sh), which finds the arm64
# loader and libraries where multiarch puts them; it is given no -L of its own, since the cross
# toolchain's folder holds an older loader than the multiarch C library it would meet there.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(ZANTREL_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${ZANTREL_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ZANTREL_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${ZANTREL_CROSS_TRIPLET})

# Headers and libraries are the arm64 ones of the multiarch folders (and /usr/include, which the
# architectures share); programs (generators, scripts) are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${ZANTREL_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(PKG_CONFIG_EXECUTABLE ${ZANTREL_CROSS_TRIPLET}-pkg-config CACHE FILEPATH "pkg-config for arm64")

# Through a script rather than qemu itself, so that a test program that starts itself again (a death test
# in a fresh process) finds a name this machine can execute.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/qemu_aarch64.sh)
