# Run by ctest as a script (cmake -DCAPTURE_DIR=... -P): arrows run from the X11 backend to
# src/platform/capture/ and never back, so no file there includes an X11 or xcb header, or
# one of platform/x11/. Fails naming each such line.
if(NOT IS_DIRECTORY "${CAPTURE_DIR}")
  message(FATAL_ERROR "no capture folder at \"${CAPTURE_DIR}\"")
endif()
file(GLOB_RECURSE files "${CAPTURE_DIR}/*.h" "${CAPTURE_DIR}/*.cpp" "${CAPTURE_DIR}/*.c")
set(found "")
foreach(file IN LISTS files)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](X11/|xcb/|platform/x11/)")
  foreach(line IN LISTS lines)
    string(APPEND found "\n  ${file}: ${line}")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "src/platform/capture/ includes the X11 side:${found}")
endif()
list(LENGTH files count)
message(STATUS "${count} files under ${CAPTURE_DIR}, none including X11")
