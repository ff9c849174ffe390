# The Linux program's --help and --version decision.
if(TARGET orvel_command_line)
  orvel_unit_test(command_line_test SOURCES unit/command_line_test.cpp
    LIBS orvel_command_line orvel_common)
endif()
