# What `cmake --install` puts where, and the Debian package made from it (scripts/package.sh):
#   bin/                            meridox, culdrave and the other KARV_INSTALLED_PROGRAMS
#   share/man/man1/                 their man pages (man/*.1), compressed
#   share/doc/karv-tools/           README.md, its pictures, copyright (from LICENSE) and
#                                   changelog.gz (from packaging/changelog.in)
#   share/doc/karv-tools/examples/  the demo BBS (demo/, without its VCS files)
# Tools, test programs, fuzz harnesses and benchmarks are never installed.
# The documentation is named after the package; GNUInstallDirs would name it after the
# project (share/doc/karv). A directory given on the command line stays.
if(NOT CMAKE_INSTALL_DOCDIR)
  set(CMAKE_INSTALL_DOCDIR share/doc/karv-tools CACHE PATH "Documentation (DATAROOTDIR/doc/karv-tools)" FORCE)
endif()
include(GNUInstallDirs)

# The package's maintainer, in the changelog and the package's control file.
set(KARV_PACKAGE_MAINTAINER "KARV network tools maintainers <karv-tools@example.org>"
    CACHE STRING "Maintainer of the Debian package: \"Name <address>\"")

install(TARGETS ${KARV_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Man pages and the changelog are installed compressed (gzip -9n: no name, no time, so two
# builds give the same bytes); without gzip the man pages go uncompressed.
find_program(KARV_GZIP gzip)
set(karv_packaging_dir ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${karv_packaging_dir})
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${karv_packaging_dir}/changelog @ONLY)
# The Debian copyright file: the LICENSE in the machine-readable copyright format.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE karv_license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" karv_holder "${karv_license}")
set(karv_holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" karv_terms "${karv_license}")
string(REGEX REPLACE "\n+$" "" karv_terms "${karv_terms}")
string(REGEX REPLACE "\n\n" "\n.\n" karv_terms "${karv_terms}")
string(REGEX REPLACE "\n" "\n " karv_terms "${karv_terms}")
file(WRITE ${karv_packaging_dir}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: karv-tools

Files: *
Copyright: ${karv_holder}
License: Expat

License: Expat
 ${karv_terms}
")
install(FILES ${karv_packaging_dir}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

file(GLOB karv_man_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1)
if(KARV_GZIP)
  set(karv_compressed)
  foreach(page ${karv_man_pages} ${karv_packaging_dir}/changelog)
    get_filename_component(name ${page} NAME)
    add_custom_command(OUTPUT ${karv_packaging_dir}/${name}.gz
                       COMMAND ${KARV_GZIP} -9nc ${page} > ${karv_packaging_dir}/${name}.gz
                       DEPENDS ${page} VERBATIM)
    list(APPEND karv_compressed ${karv_packaging_dir}/${name}.gz)
  endforeach()
  add_custom_target(karv_compressed_docs ALL DEPENDS ${karv_compressed})
  list(FILTER karv_compressed INCLUDE REGEX "\\.1\\.gz$")
  install(FILES ${karv_compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${karv_packaging_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  install(FILES ${karv_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${karv_packaging_dir}/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/images DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        OPTIONAL)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/demo DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        PATTERN ".git*" EXCLUDE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME karv-tools)
set(CPACK_PACKAGE_VENDOR "KARV network tools")
set(CPACK_PACKAGE_CONTACT "${KARV_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "network editor and mail purger for the sysop of a KARV mail network node")
# Lines of at most 79 characters: the control file shows them as they are.
set(CPACK_PACKAGE_DESCRIPTION
    "MERIDOX keeps a KARV network's node, connection and callout lists, computes
the routes from the own node and writes the routing files; CULDRAVE returns
undeliverable mail to its senders as notices; karvmap draws the network and
its routes with Graphviz.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# The library dependencies are read off the built programs when dpkg-shlibdeps is there.
find_program(KARV_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KARV_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "graphviz, man-db")
include(CPack)

# The build's bin/ holds the installed programs only. A test names any other executable that
# would be built there (give it RUNTIME_OUTPUT_DIRECTORY tests/, tools/, fuzz/ or bench/).
function(karv_stray_programs dir result)
  set(stray)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(output ${target} RUNTIME_OUTPUT_DIRECTORY)
    if(type STREQUAL "EXECUTABLE" AND output STREQUAL CMAKE_RUNTIME_OUTPUT_DIRECTORY
       AND NOT target IN_LIST KARV_INSTALLED_PROGRAMS)
      list(APPEND stray ${target})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirectories})
    karv_stray_programs(${sub} more)
    list(APPEND stray ${more})
  endforeach()
  set(${result} ${stray} PARENT_SCOPE)
endfunction()
if(KARV_TESTS)
  karv_stray_programs(${PROJECT_SOURCE_DIR} karv_stray)
  if(karv_stray)
    add_test(NAME build_bin_holds_only_the_programs COMMAND sh -c
             "echo 'built into bin/ but not installed: ${karv_stray}'; exit 1")
  else()
    add_test(NAME build_bin_holds_only_the_programs COMMAND ${CMAKE_COMMAND} -E echo
             "bin/ holds ${KARV_INSTALLED_PROGRAMS}")
  endif()
endif()
