# What `cmake --install` puts where, and the packages `cpack` makes of it:
#   Linux:   express-query, its man page and its bash completion where Debian keeps them, and a
#            .deb whose dependencies dpkg-shlibdeps reads off the shared libraries it links;
#   Windows: a portable zip with ExpressQuery.exe, the list ExpressList.exe, the console
#            express-query.exe and the README.
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Delivery status of parcels sent with 26 Chinese couriers")
set(CPACK_PACKAGE_CONTACT "Express Query developers <express-query@localhost>")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  install(TARGETS ExpressQuery ExpressList express-query RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME ExpressQuery)
  set(CPACK_PACKAGE_FILE_NAME "ExpressQuery-${PROJECT_VERSION}-win64")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  include(GNUInstallDirs)
  set(eq_packaging ${PROJECT_SOURCE_DIR}/packaging)
  set(eq_man ${PROJECT_BINARY_DIR}/packaging/express-query.1)
  configure_file(${eq_packaging}/express-query.1.in ${eq_man} @ONLY)
  # Debian keeps man pages compressed; -n leaves the name and time out, so the bytes repeat.
  add_custom_command(OUTPUT ${eq_man}.gz
                     COMMAND gzip -9nc ${eq_man} > ${eq_man}.gz
                     DEPENDS ${eq_man} VERBATIM)
  add_custom_target(express-query-man ALL DEPENDS ${eq_man}.gz)

  install(TARGETS express-query RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${eq_man}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${eq_packaging}/express-query.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME express-query)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/express-query)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME express-query)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()

include(CPack)
