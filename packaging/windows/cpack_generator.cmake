# Read by CPack once per generator.
if(CPACK_GENERATOR STREQUAL "ZIP")
  # The zip unpacks into a folder of its own name instead of spilling its files where it is opened.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
elseif(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-setup")
endif()
