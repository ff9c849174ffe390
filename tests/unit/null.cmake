# The null backend's own loop and pictures, and the program's code running on it from a
# folder of its own; the program's main is compiled into the test under another name.
orvel_unit_test(null_backend_test LAYER
  SOURCES unit/null_backend_test.cpp unit/null_program_test.cpp ${PROJECT_SOURCE_DIR}/src/app/Orvel.cpp
  LIBS orvel_app)
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/app/Orvel.cpp PROPERTIES
  COMPILE_DEFINITIONS main=OrvelMain)
