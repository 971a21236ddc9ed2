# What `cmake --install` puts where, and the Debian package made from it (scripts/package.sh):
#   bin/                 meridox, culdrave and the other programs in KARV_INSTALLED_PROGRAMS
#   share/man/man1/      their man pages (man/*.1)
#   share/doc/karv/      README.md, the README's pictures and the demo BBS (demo/)
# Tools, test programs, fuzz harnesses and benchmarks are never installed.
include(GNUInstallDirs)

install(TARGETS ${KARV_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
file(GLOB karv_man_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1)
install(FILES ${karv_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/images DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        OPTIONAL)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/demo DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME karv-tools)
set(CPACK_PACKAGE_VENDOR "KARV network tools")
set(CPACK_PACKAGE_CONTACT "KARV network tools maintainers <karv-tools@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "network editor and mail purger for the sysop of a KARV mail network node")
set(CPACK_PACKAGE_DESCRIPTION
    "MERIDOX keeps a KARV network's node, connection and callout lists, computes the routes
from the own node and writes the routing files; CULDRAVE returns undeliverable mail to its
senders as notices; karvmap draws the network and its routes with Graphviz.")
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
