# The soak (X11 build, not under a sanitizer: the allocation counter preloads its own malloc).
# Its short form runs as a test; tools/soak.sh runs the long one.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  return()
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORVEL_XRES REQUIRED IMPORTED_TARGET xres)

add_library(orvel_alloc_count SHARED ${CMAKE_CURRENT_LIST_DIR}/alloc_count.c)
set_target_properties(orvel_alloc_count PROPERTIES OUTPUT_NAME orvel_alloc_count)

add_executable(orvel_soak ${CMAKE_CURRENT_LIST_DIR}/soak.cpp
  ${ORVEL_E2E_DIR}/harness/Desktop.cpp ${ORVEL_E2E_DIR}/harness/Process.cpp)
target_link_libraries(orvel_soak PRIVATE orvel_e2e_pattern orvel_e2e_window_managers X11::X11 X11::Xtst PkgConfig::ORVEL_XRES)
add_dependencies(orvel_soak orvel orvel_alloc_count)

# About 45 s of the same cycle, compressed: four cycles, three of them after the warm-up.
add_test(NAME soak_short
  COMMAND orvel_soak --program=$<TARGET_FILE:orvel> --alloc-counter=$<TARGET_FILE:orvel_alloc_count>
          --seconds=45 --warmup-s=12 --cycle-s=10)
set_tests_properties(soak_short PROPERTIES TIMEOUT 120 LABELS "e2e;soak")
