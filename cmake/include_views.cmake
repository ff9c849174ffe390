# What each kind of target may include, as trees of links in the build folder: program code
# sees its own folders and the platform's public headers, never a backend's; the benchmark
# also sees the X11 backend's hook. The layer itself and its tests use src/ directly.
set(ORVEL_VIEWS_DIR ${CMAKE_BINARY_DIR}/include)

# orvel_include_view(VIEW PATHS...): links each src/PATH as VIEW/PATH.
function(orvel_include_view view)
  foreach(path IN LISTS ARGN)
    set(link ${ORVEL_VIEWS_DIR}/${view}/${path})
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(REMOVE ${link})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${path} ${link} SYMBOLIC)
  endforeach()
endfunction()

set(ORVEL_PROGRAM_VIEW app mirror settings common
    platform/forms.h platform/graphics.h platform/system.h platform/inifiles.h)
orvel_include_view(program ${ORVEL_PROGRAM_VIEW})
add_library(orvel_program_headers INTERFACE)
target_include_directories(orvel_program_headers INTERFACE ${ORVEL_VIEWS_DIR}/program)
