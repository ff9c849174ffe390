# The settings reader on both builds: on Windows the same table runs against the system's own
# reader under Wine, which is how we know the POSIX reader agrees with it.
orvel_unit_test(profile_test LAYER SOURCES unit/profile_test.cpp LIBS orvel_platform)
orvel_unit_test(inifiles_test SOURCES unit/inifiles_test.cpp LIBS orvel_platform)
# Files past 4 GiB and large holes: both builds read what Wine's reader reads.
orvel_unit_test(profile_size_test SOURCES unit/profile_size_test.cpp LIBS orvel_platform)
if(CMAKE_CROSSCOMPILING)
  # Wine takes its ANSI code page from the locale: the mark-less rows are 1252's, Western
  # Windows' (and C.UTF-8 keeps the tests' UTF-8 file names as they are).
  set_tests_properties(profile_test inifiles_test PROPERTIES ENVIRONMENT LC_ALL=C.UTF-8)
endif()
