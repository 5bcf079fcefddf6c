# The Debian package, made by CPack from the install rules: `cpack --config <build>/CPackConfig.cmake`
# or tools/build_package.sh. Its dependencies are read from the program's own libraries by dpkg-shlibdeps,
# so they follow whatever the build links.
set(ZANTREL_MAINTAINER "Zantrel developers <maintainers@users.noreply.c-seed-db79f5cf.example>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zantrel)
set(CPACK_PACKAGE_VENDOR "the Zantrel developers")
set(CPACK_PACKAGE_CONTACT "${ZANTREL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZANTREL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop graphics benchmark on an emulated PC screen")
# Lines shorter than 80 columns, as Debian's tools show them; an empty line separates paragraphs.
set(CPACK_PACKAGE_DESCRIPTION
    "Zantrel opens one window showing an emulated PC-style display, switches
it to a 640 x 200 two-colour graphics screen, then draws and erases 120
full-width lines 100,000 times, reading a pixel back after every line, and
prints the seconds that took.

It measures the whole path a drawing program takes through its runtime: the
line and pixel routines on the emulated screen memory, the checks between
every statement, and a display pipeline that keeps turning that memory into
OpenGL frames on another thread while the program draws.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# A package carries no debugging sections; the build folder keeps them.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# A cross-build (cmake/aarch64-linux-gnu.cmake) is packed for the machine it was built for, not this one:
# its architecture comes from the toolchain's triplet, and dpkg-shlibdeps, told that architecture, reads
# the program's libraries from that architecture's multiarch folders and packages.
if(CMAKE_CROSSCOMPILING AND CMAKE_LIBRARY_ARCHITECTURE)
  execute_process(COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
                  OUTPUT_VARIABLE ZANTREL_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                  RESULT_VARIABLE unknown_architecture)
  if(unknown_architecture OR NOT ZANTREL_DEB_ARCH)
    message(FATAL_ERROR "dpkg-architecture knows no Debian architecture for ${CMAKE_LIBRARY_ARCHITECTURE}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${ZANTREL_DEB_ARCH})
  # Read by cpack as it packs, so that the dpkg-shlibdeps it runs sees the architecture.
  set(ZANTREL_CPACK_CROSS_FILE ${CMAKE_CURRENT_BINARY_DIR}/cpack_cross_architecture.cmake)
  file(WRITE ${ZANTREL_CPACK_CROSS_FILE} "set(ENV{DEB_HOST_ARCH} ${ZANTREL_DEB_ARCH})\n")
  set(CPACK_PROJECT_CONFIG_FILE ${ZANTREL_CPACK_CROSS_FILE})
endif()
include(CPack)
