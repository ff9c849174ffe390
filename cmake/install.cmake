# What a user gets: one self-contained folder with the program at its top, because Orvel
# reads Corvane.ini and makes ZELVideos beside its own executable. Beside the program: the
# sample settings file, a README on use and the licence; on Linux also a menu entry and its icon under
# share/, where desktops look for them. `cmake --install --strip` or CPack strips the program.
set(ORVEL_RELEASE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}")
set(_packaging ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS orvel RUNTIME DESTINATION .)

if(WIN32)
  set(_readme ${_packaging}/README-windows.txt)
  set(_newlines CRLF)  # for Notepad, and as a file written on Windows reads
else()
  set(_readme ${_packaging}/README-linux.txt)
  set(_newlines UNIX)
endif()
configure_file(${_readme} ${PROJECT_BINARY_DIR}/package/README.txt @ONLY NEWLINE_STYLE ${_newlines})
configure_file(${_packaging}/Corvane.ini ${PROJECT_BINARY_DIR}/package/Corvane.ini
               @ONLY NEWLINE_STYLE ${_newlines})
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/package/LICENSE.txt
               @ONLY NEWLINE_STYLE ${_newlines})
install(FILES ${PROJECT_BINARY_DIR}/package/README.txt ${PROJECT_BINARY_DIR}/package/Corvane.ini
              ${PROJECT_BINARY_DIR}/package/LICENSE.txt
        DESTINATION .)

if(NOT WIN32)
  install(FILES ${_packaging}/orvel.desktop DESTINATION share/applications)
  install(FILES ${_packaging}/orvel.png DESTINATION share/icons/hicolor/256x256/apps)
endif()
