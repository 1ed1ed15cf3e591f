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

# vuvi_fence_test(target): a test that the fence holds, by the build itself:
# a file of the target's own that includes a header of the core (link/)
# must not compile with what the target sees.
function(vuvi_fence_test target)
  set(probe ${PROJECT_BINARY_DIR}/fences/probe_${target}.cpp)
  file(WRITE ${probe} "#include \"link/frame.h\"\nint main() { return 0; }\n")
  add_library(fence_probe_${target} OBJECT EXCLUDE_FROM_ALL ${probe})
  target_include_directories(fence_probe_${target} PRIVATE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
  add_test(NAME ${target}_sees_only_what_it_links
           COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target fence_probe_${target})
  set_tests_properties(${target}_sees_only_what_it_links PROPERTIES WILL_FAIL TRUE)
endfunction()
