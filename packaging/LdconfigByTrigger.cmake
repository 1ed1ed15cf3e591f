# Run by CPack once the packages are made (CPACK_POST_BUILD_SCRIPTS). A
# package with a library in /usr/lib gets a postinst and a postrm from
# CPack that call ldconfig, which Debian does by dpkg's trigger instead.
# Each package in CPACK_VUVI_LDCONFIG_TRIGGER_PACKAGES brings that trigger;
# CPack's two scripts are taken out of it again. A script with more in it
# than CPack writes fails the build rather than going.
find_program(vuvi_dpkg_deb dpkg-deb)
if(NOT vuvi_dpkg_deb)
  message(FATAL_ERROR "dpkg-deb is needed to take CPack's ldconfig scripts out of ${CPACK_VUVI_LDCONFIG_TRIGGER_PACKAGES}")
endif()

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(deb_name ${deb} NAME)
  string(REGEX REPLACE "_.*" "" package ${deb_name})
  if(NOT package IN_LIST CPACK_VUVI_LDCONFIG_TRIGGER_PACKAGES)
    continue()
  endif()

  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND ${vuvi_dpkg_deb} --raw-extract ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  file(STRINGS ${tree}/DEBIAN/triggers triggers REGEX "^activate-noawait ldconfig$")
  if(NOT triggers)
    message(FATAL_ERROR "${package} has no ldconfig trigger; CPack's ldconfig scripts stay out only with one")
  endif()
  foreach(script postinst postrm)
    if(NOT EXISTS ${tree}/DEBIAN/${script})
      continue()
    endif()
    # What is left of CPack's script without its ldconfig call and the lines
    # around it.
    file(STRINGS ${tree}/DEBIAN/${script} lines)
    list(FILTER lines EXCLUDE REGEX "^[ \t]*(#.*|set -e|if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then|ldconfig|fi)?[ \t]*$")
    if(lines)
      message(FATAL_ERROR "${package}'s ${script} does more than call ldconfig: ${lines}")
    endif()
    file(REMOVE ${tree}/DEBIAN/${script})
  endforeach()
  execute_process(COMMAND ${vuvi_dpkg_deb} --root-owner-group --build ${tree} ${deb}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
