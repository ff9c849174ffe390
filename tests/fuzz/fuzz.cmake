# libFuzzer targets, built with ASan and UBSan by clang (the sanitize preset turns them on).
# Each runs for a few seconds in CI from its committed corpus; `run.sh TARGET SECONDS` runs
# one for as long as you like.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "ORVEL_FUZZ needs clang (libFuzzer)")
endif()

set(ORVEL_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
set(ORVEL_FUZZ_SECONDS 5 CACHE STRING "How long each fuzz target runs as a test")

# orvel_fuzz_target(NAME CORPUS SOURCES...)
function(orvel_fuzz_target name corpus)
  add_executable(${name} ${ARGN})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined
                         -fno-sanitize-recover=undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  add_test(NAME ${name}
           COMMAND sh ${ORVEL_FUZZ_DIR}/run.sh $<TARGET_FILE:${name}> ${ORVEL_FUZZ_SECONDS}
                   ${ORVEL_FUZZ_DIR}/corpus/${corpus})
  set_tests_properties(${name} PROPERTIES TIMEOUT 120 LABELS fuzz)
endfunction()

orvel_fuzz_target(intparse_fuzz intparse
  ${ORVEL_FUZZ_DIR}/intparse_fuzz.cpp ${PROJECT_SOURCE_DIR}/src/common/IntParse.cpp)
# The one-pass scan against the whole-file reader it replaced.
orvel_fuzz_target(profile_fuzz profile
  ${ORVEL_FUZZ_DIR}/profile_fuzz.cpp ${ORVEL_FUZZ_DIR}/profile_reference.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/posix/profile_scan.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/posix/profile_text.cpp)
# The ScreenCast portal's reply readers on generated replies of every shape and type, and the
# PipeWire buffer's span check on metadata of every kind.
if(TARGET orvel_portal)
  orvel_fuzz_target(portal_reply_fuzz portal_reply
    ${ORVEL_FUZZ_DIR}/portal_reply_fuzz.cpp ${PROJECT_SOURCE_DIR}/src/platform/capture/portal/portal_replies.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/capture/portal/sd_bus_library.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/capture/portal/buffer_span.cpp)
  target_link_libraries(portal_reply_fuzz PRIVATE PkgConfig::ORVEL_PORTAL_DEPS orvel_capture)
endif()
