# The downloads: CPack makes them from the built trees into a folder of this run, then one
# test looks into them and the Package end-to-end suite starts each from where it unpacks.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(ORVEL_PACKAGES_UNDER_TEST ${CMAKE_BINARY_DIR}/packages-under-test)
set(_linux_package ${ORVEL_PACKAGES_UNDER_TEST}/${ORVEL_LINUX_PACKAGE_NAME}.tar.gz)
set(_windows_package ${ORVEL_PACKAGES_UNDER_TEST}/${ORVEL_WINDOWS_PACKAGE_NAME}.zip)

add_test(NAME package_make_linux
  COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
          -B ${ORVEL_PACKAGES_UNDER_TEST})
set_tests_properties(package_make_linux PROPERTIES
  TIMEOUT 120 LABELS package FIXTURES_SETUP orvel_packages)
set(_check_args --linux ${_linux_package})

# Orvel.exe's package comes from the tree it was built in, when it was built with CMake.
if(ORVEL_WINDOWS_EXE)
  get_filename_component(_windows_tree ${ORVEL_WINDOWS_EXE} DIRECTORY)
endif()
if(ORVEL_WINDOWS_EXE AND EXISTS ${_windows_tree}/CPackConfig.cmake)
  add_test(NAME package_make_windows
    COMMAND ${CMAKE_CPACK_COMMAND} --config ${_windows_tree}/CPackConfig.cmake
            -B ${ORVEL_PACKAGES_UNDER_TEST})
  set_tests_properties(package_make_windows PROPERTIES
    TIMEOUT 120 LABELS package FIXTURES_SETUP orvel_packages)
  list(APPEND _check_args --windows ${_windows_package}
       --ico ${PROJECT_SOURCE_DIR}/src/platform/win32/Orvel.ico)
  set(_windows_packaged ON)
endif()

add_test(NAME package_contents
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_package.py ${_check_args})
set_tests_properties(package_contents PROPERTIES
  TIMEOUT 120 LABELS package FIXTURES_REQUIRED orvel_packages)

if(TARGET orvel_e2e)
  target_sources(orvel_e2e PRIVATE ${PROJECT_SOURCE_DIR}/tests/e2e/package_test.cpp)
  set_property(SOURCE ${PROJECT_SOURCE_DIR}/tests/e2e/package_test.cpp APPEND PROPERTY COMPILE_DEFINITIONS
    WITHOUT_LIBRARIES="${CMAKE_CURRENT_LIST_DIR}/without_libraries.sh")
  add_test(NAME e2e_package_x11
    COMMAND orvel_e2e --target=x11 --program=${_linux_package} --gtest_filter=Package.*)
  set_tests_properties(e2e_package_x11 PROPERTIES
    TIMEOUT 120 LABELS "e2e;e2e_x11;package" FIXTURES_REQUIRED orvel_packages)
  if(_windows_packaged AND ORVEL_WINE)
    add_test(NAME e2e_package_wine
      COMMAND orvel_e2e --target=wine --program=${_windows_package}
              --wine-prefix=${CMAKE_BINARY_DIR}/e2e-wineprefix --gtest_filter=Package.*)
    set_tests_properties(e2e_package_wine PROPERTIES
      TIMEOUT 240 LABELS "e2e;e2e_wine;package"
      FIXTURES_REQUIRED "orvel_packages;orvel_wine_prefix" RESOURCE_LOCK orvel_wine_prefix)
  endif()
endif()
