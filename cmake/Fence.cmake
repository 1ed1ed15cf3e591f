# vuvi_fenced_includes(target PUBLIC|PRIVATE|INTERFACE folder...): headers
# are included by their folder ("frontend/device.h"), and a target sees the
# folders named here and nothing else of the source tree. Each folder is
# reached through a directory of its own in the build tree that holds only
# a link to it, so what a front end may include is what it links: a header
# of another folder does not compile there.
function(vuvi_fenced_includes target scope)
  foreach(folder IN LISTS ARGN)
    set(fence ${PROJECT_BINARY_DIR}/fences/${folder})
    if(NOT EXISTS ${fence}/${folder})
      file(MAKE_DIRECTORY ${fence})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${fence}/${folder} SYMBOLIC)
    endif()
    target_include_directories(${target} ${scope} ${fence})
  endforeach()
endfunction()
