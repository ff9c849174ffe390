# AnswerCommandLineRequest: Linux answers --help and --version; Orvel.exe answers nothing.
if(WIN32)
  target_sources(orvel PRIVATE ${CMAKE_CURRENT_LIST_DIR}/win32/win32_command_line.cpp)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/posix/command_line.cmake)
endif()
