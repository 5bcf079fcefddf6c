# The Windows packages, made by CPack from the install rules below (tools/build_windows.sh runs it):
#
#   zantrel-<version>-windows-x86_64.zip          the program and its papers in one folder, to unpack
#                                                 anywhere and run from there
#   zantrel-<version>-windows-x86_64-setup.exe    an installer for the whole machine, with its uninstaller
#
# The installer is NSIS's, from our own template (NSIS.template.in beside this file) rather than CPack's
# stock one: that one falls back to a per-user install in Documents, leaves an empty publisher key
# behind, asks before replacing an installed copy and writes an ANSI, 32-bit installer that would put the
# uninstall entry in the 32-bit registry view of a 64-bit program.

# One flat folder: the program finds nothing by relative path, so the same layout serves the zip and
# Program Files.
install(TARGETS zantrel RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/NOTICE
        DESTINATION .)

set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_NAME Zantrel)
set(CPACK_PACKAGE_VENDOR "the Zantrel developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Zantrel graphics benchmark")
set(CPACK_PACKAGE_FILE_NAME zantrel-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_STRIP_FILES ON)
# What differs between the zip and the installer is set by generator, which only CPack's run knows.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_generator.cmake)

set(CPACK_PACKAGE_INSTALL_DIRECTORY Zantrel)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Zantrel)
set(CPACK_NSIS_PACKAGE_NAME Zantrel)
set(CPACK_NSIS_DISPLAY_NAME Zantrel)
set(CPACK_NSIS_INSTALLED_ICON_NAME zantrel.exe)
set(CPACK_NSIS_MUI_ICON ${CMAKE_CURRENT_LIST_DIR}/zantrel.ico)
set(CPACK_NSIS_MUI_UNIICON ${CMAKE_CURRENT_LIST_DIR}/zantrel.ico)
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
# A warning from makensis (a missing icon, an unused variable) fails the build instead of scrolling by.
set(CPACK_NSIS_EXECUTABLE_PRE_ARGUMENTS -WX)
set(CPACK_NSIS_COPYRIGHT "Copyright 2026 the Zantrel developers. All rights reserved.")
# CPack looks for NSIS.template.in here before its own.
set(CPACK_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
include(CPack)
