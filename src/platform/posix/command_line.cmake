# --help and --version of the Linux program, in a library of their own so that their unit
# test builds from just this.
add_library(orvel_command_line STATIC ${CMAKE_CURRENT_LIST_DIR}/command_line.cpp)
target_include_directories(orvel_command_line PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(orvel_command_line PRIVATE
  ORVEL_VERSION="${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}")
target_link_libraries(orvel PRIVATE orvel_command_line)
