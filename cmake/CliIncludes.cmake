# vuvictl is the library's first client: its code reaches the terminal only
# through the public headers in kwelo/, with the simulator (sim/) for
# --simulate and the manners it shares with the other programs (startup/);
# besides those and its own cli/ headers, only Qt, standard and POSIX headers. Run at configure time and, with -DCLI_DIR=... -P, as a test
# that sees every edit.
function(vuvi_check_cli_includes dir)
  file(GLOB sources ${dir}/*.cpp ${dir}/*.h)
  set(broken "")
  foreach(source IN LISTS sources)
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      if(line MATCHES "\"" AND NOT line MATCHES "\"(cli|kwelo|sim|startup)/")
        list(APPEND broken "${source}: ${line}")
      elseif(line MATCHES "<(link|commands|picture|library|window|process|tests)/")
        list(APPEND broken "${source}: ${line}")
      endif()
    endforeach()
  endforeach()
  if(broken)
    list(JOIN broken "\n  " text)
    message(FATAL_ERROR "cli/ may include only kwelo/, sim/, startup/ and its own headers besides Qt and the system's:\n  ${text}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND CLI_DIR)
  vuvi_check_cli_includes(${CLI_DIR})
endif()
