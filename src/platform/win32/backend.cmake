# The Win32 backend of the platform layer, and the resources every Orvel.exe carries.
set(ORVEL_WIN32_DIR ${CMAKE_CURRENT_LIST_DIR})

target_sources(orvel_platform PRIVATE
  ${ORVEL_WIN32_DIR}/loop_application.cpp
  ${ORVEL_WIN32_DIR}/os_profile.cpp
  ${ORVEL_WIN32_DIR}/os_system.cpp
  ${ORVEL_WIN32_DIR}/os_text.cpp
  ${ORVEL_WIN32_DIR}/picture_graphics.cpp
  ${ORVEL_WIN32_DIR}/window_controls.cpp
  ${ORVEL_WIN32_DIR}/window_dpi.cpp
  ${ORVEL_WIN32_DIR}/window_form.cpp
  ${ORVEL_WIN32_DIR}/window_message_box.cpp)

# Wide-character API throughout; Windows 10 headers, with newer calls looked up at run time.
target_compile_definitions(orvel_platform PUBLIC
  UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
target_link_libraries(orvel_platform PUBLIC comctl32 gdi32 user32 shell32 kernel32)

set(ORVEL_APP_RESOURCES ${ORVEL_WIN32_DIR}/Orvel.rc)
set_source_files_properties(${ORVEL_APP_RESOURCES} PROPERTIES
  OBJECT_DEPENDS "${ORVEL_WIN32_DIR}/Orvel.manifest;${ORVEL_WIN32_DIR}/Orvel.ico")
