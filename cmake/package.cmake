# The downloads, made by CPack from the install rules: a .zip of Orvel.exe's folder for
# Windows, a .tar.gz of orvel's for Linux. Each unpacks into one folder named like the file.
set(CPACK_PACKAGE_NAME Orvel)
set(CPACK_PACKAGE_VENDOR Orvel)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Mirrors the top-left corner of the screen in an always-on-top window")
set(CPACK_PACKAGE_VERSION ${ORVEL_RELEASE_VERSION})
# Both names in both trees: the Linux tree's tests look into the Windows package too.
set(ORVEL_WINDOWS_PACKAGE_NAME Orvel-${ORVEL_RELEASE_VERSION}-win64)
set(ORVEL_LINUX_PACKAGE_NAME orvel-${ORVEL_RELEASE_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${ORVEL_WINDOWS_PACKAGE_NAME})
else()
  set(CPACK_GENERATOR TGZ)
  set(CPACK_PACKAGE_FILE_NAME ${ORVEL_LINUX_PACKAGE_NAME})
endif()
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
