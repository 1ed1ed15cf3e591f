# make package: one .deb per install component, for /usr, their library
# dependencies worked out by dpkg-shlibdeps. Included at the end of the top
# directory, once every install rule exists, so that a component no
# directory installs into makes no package.
#
#   component    package         what
#   vuvi         vuvi            the programs, their desktop files and docs
#   runtime      libkwelo0       libkwelo.so.0*
#   development  libkwelo-dev    headers, libkwelo.so, libkwelo.a, CMake package, kwelo.pc
#   python       python3-kwelo   the kwelo module for Debian's python3
#   lcdproc      lcdproc-kwelo   kwelo.so for Debian's LCDd, its config and unit
include(GNUInstallDirs)

set(vuvi_package_vuvi vuvi)
set(vuvi_package_runtime libkwelo0)
set(vuvi_package_development libkwelo-dev)
set(vuvi_package_python python3-kwelo)
set(vuvi_package_lcdproc lcdproc-kwelo)

get_cmake_property(vuvi_installed_components COMPONENTS)
set(CPACK_COMPONENTS_ALL "")
foreach(component IN LISTS vuvi_installed_components)
  if(DEFINED vuvi_package_${component})
    list(APPEND CPACK_COMPONENTS_ALL ${component})
  else()
    message(WARNING "Install component '${component}' belongs to no package; give its install() a COMPONENT")
  endif()
endforeach()

# Every package carries the licence and the changelog, as Debian has them.
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${VUVI_PACKAGE_CHANGELOG}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${vuvi_package_${component}} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_NAME vuvi)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VUVI_MAINTAINER}")
# Each package's summary is the first line of its description; CPackDeb puts
# a project-wide summary before that unless it is CPack's own default.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
# dpkg-shlibdeps runs in each component's staging folder; the library the
# programs and the module link to is staged beside them, not yet installed.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ../runtime/usr/${CMAKE_INSTALL_LIBDIR})

set(vuvi_version_pin "(= ${PROJECT_VERSION})")
set(vuvi_has_runtime FALSE)
if(runtime IN_LIST CPACK_COMPONENTS_ALL)
  set(vuvi_has_runtime TRUE)
endif()

set(CPACK_DEBIAN_VUVI_PACKAGE_NAME vuvi)
set(CPACK_COMPONENT_VUVI_DESCRIPTION
    "drive the Kwelo display terminal over a serial line\n"
    "Vuvi sends the commands of the Kwelo display terminal (a Nokia 3310 LCD of\n"
    "84 x 48 pixels and a key buffer behind a serial line at 9600 baud) and shows\n"
    "every exchange as bytes. It comes as a window (vuvi), a command-line tool for\n"
    "scripts (vuvictl) and a simulated terminal on a pseudo-terminal (kwelosim).")
if(vuvi_has_runtime)
  set(CPACK_DEBIAN_VUVI_PACKAGE_DEPENDS "libkwelo0 ${vuvi_version_pin}")
endif()

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libkwelo0)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS qt6-image-formats-plugins)
# The shlibs entry of libkwelo.so.0, written here: CPack's own would be
# made for every package and warn about each module without a SONAME.
set(vuvi_shlibs ${PROJECT_BINARY_DIR}/packaging/libkwelo0/shlibs)
file(CONFIGURE OUTPUT ${vuvi_shlibs} CONTENT "libkwelo 0 libkwelo0 (>= ${PROJECT_VERSION})\n")
# ldconfig by dpkg's trigger. CPack writes maintainer scripts calling it
# into a package with a library in /usr/lib (unless the package brings
# scripts of its own); LdconfigByTrigger.cmake takes them out again.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/libkwelo0/triggers ${vuvi_shlibs})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_VUVI_LDCONFIG_TRIGGER_PACKAGES libkwelo0)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/LdconfigByTrigger.cmake)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "library for the Kwelo display terminal\n"
    "libkwelo drives the Kwelo display terminal (an 84 x 48 LCD and a key buffer\n"
    "behind a serial line at 9600 8E1) from C++ programs: one call per command,\n"
    "typed results, picture packing and uploads, text pages.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libkwelo-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SHLIBDEPS OFF)
# The static library's dependencies, for a program's link, and the
# pkg-config files and CMake packages kwelo.pc and KweloConfig.cmake name.
set(vuvi_development_depends libpng-dev libunistring-dev)
if(KWELO_PICTURES)
  list(PREPEND vuvi_development_depends qt6-base-dev)
endif()
if(vuvi_has_runtime)
  list(PREPEND vuvi_development_depends "libkwelo0 ${vuvi_version_pin}")
endif()
list(JOIN vuvi_development_depends ", " CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "library for the Kwelo display terminal - development files\n"
    "The headers, the static library, the CMake package (find_package(Kwelo))\n"
    "and the pkg-config file (kwelo.pc) of libkwelo, which drives the Kwelo\n"
    "display terminal over a serial line.")

# The module is built for one Python; its ABI tag names that version.
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-kwelo)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
execute_process(COMMAND /usr/bin/python3 -c "import sys; print('%d.%d' % sys.version_info[:2])"
                OUTPUT_VARIABLE vuvi_python_version OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
set(vuvi_python_depends "python3")
if(vuvi_python_version MATCHES "^3\\.([0-9]+)$")
  math(EXPR vuvi_python_next "${CMAKE_MATCH_1} + 1")
  set(vuvi_python_depends "python3 (>= ${vuvi_python_version}), python3 (<< 3.${vuvi_python_next})")
endif()
if(vuvi_has_runtime)
  string(PREPEND vuvi_python_depends "libkwelo0 ${vuvi_version_pin}, ")
endif()
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${vuvi_python_depends}")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-pil, python3-numpy, python3-luma.core")
set(CPACK_COMPONENT_PYTHON_DESCRIPTION
    "Python module for the Kwelo display terminal\n"
    "import kwelo drives the Kwelo display terminal over a serial line from\n"
    "Python 3: one method per command, pictures from files, PIL images or\n"
    "arrays, incremental updates and text pages, with an exception per failure.")

set(CPACK_DEBIAN_LCDPROC_PACKAGE_NAME lcdproc-kwelo)
set(CPACK_DEBIAN_LCDPROC_PACKAGE_SECTION misc)
# The module declares LCDd 0.5.9's Driver structure (lcdproc/lcdd_interface.h):
# no other upstream version.
set(vuvi_lcdproc_depends "lcdproc (>= 0.5.9), lcdproc (<< 0.5.10~)")
if(vuvi_has_runtime)
  string(PREPEND vuvi_lcdproc_depends "libkwelo0 ${vuvi_version_pin}, ")
endif()
set(CPACK_DEBIAN_LCDPROC_PACKAGE_DEPENDS "${vuvi_lcdproc_depends}")
# Its guide runs LCDd against kwelosim, which comes with vuvi.
set(CPACK_DEBIAN_LCDPROC_PACKAGE_SUGGESTS vuvi)
set(CPACK_COMPONENT_LCDPROC_DESCRIPTION
    "LCDd driver for the Kwelo display terminal\n"
    "kwelo.so lets Debian's LCDd (lcdproc) show its screens on the Kwelo display\n"
    "terminal (14 x 6 characters on an 84 x 48 LCD, behind a serial line) and take\n"
    "its keys, for lcdproc, lcdexec menus and the other LCDproc clients. With an\n"
    "LCDd config of its own and a systemd unit that runs LCDd with it.")

foreach(component vuvi runtime development python lcdproc)
  string(TOUPPER ${component} upper)
  string(JOIN "" CPACK_COMPONENT_${upper}_DESCRIPTION ${CPACK_COMPONENT_${upper}_DESCRIPTION})
endforeach()

include(CPack)
