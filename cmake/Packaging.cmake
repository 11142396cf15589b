# What `cmake --install` puts where, and the packages `cpack` makes of it:
#   Linux:   express-query, its man page, its completions for bash, zsh and fish, the copyright
#            and the changelog where Debian keeps them, and a .deb whose dependencies
#            dpkg-shlibdeps reads off the shared libraries the program links;
#   Windows: the window programs, the console express-query.exe, a README for users and the
#            licence, as a zip with one top folder and as a per-user NSIS installer.
# Both are reproducible: every date in them is EQ_SOURCE_DATE_EPOCH (cmake/Release.cmake).
set(eq_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "delivery status of parcels sent with 26 Chinese couriers")
set(CPACK_PACKAGE_VENDOR "Express Query developers")
set(CPACK_PACKAGE_CONTACT "Express Query maintainers <maintainers@users.noreply.c-seed-9777e8cf.example>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)
# The settings that depend on the generator, and the staged files' last touches.
configure_file(${eq_packaging}/cpack-options.cmake.in ${PROJECT_BINARY_DIR}/packaging/cpack-options.cmake @ONLY)
configure_file(${eq_packaging}/cpack-stage.cmake.in ${PROJECT_BINARY_DIR}/packaging/cpack-stage.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/packaging/cpack-options.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/packaging/cpack-stage.cmake)

if(WIN32)
  # The programs with a window, each with a Start-menu entry; the list program joins once it is
  # built here. The name of an entry is EQ_START_MENU_NAME_<target>, else the target's name.
  set(EQ_WINDOW_PROGRAMS ExpressQuery)
  if(TARGET ExpressList)
    list(APPEND EQ_WINDOW_PROGRAMS ExpressList)
  endif()
  set(EQ_START_MENU_NAME_ExpressQuery "墨梭快递查询")
  set(EQ_START_MENU_NAME_ExpressList "我的快递")
  install(TARGETS ${EQ_WINDOW_PROGRAMS} express-query RUNTIME DESTINATION .)

  # Notepad's own: UTF-8 with a byte-order mark and CR LF line ends.
  string(ASCII 239 187 191 eq_bom)
  foreach(text README:${eq_packaging}/windows/README.txt LICENSE:${PROJECT_SOURCE_DIR}/LICENSE)
    string(REGEX REPLACE ":.*" "" name "${text}")
    string(REGEX REPLACE "^[^:]*:" "" source "${text}")
    file(READ ${source} content)
    if(name STREQUAL README)
      string(PREPEND content "${eq_bom}")
    endif()
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/packaging/${name}.txt CONTENT "${content}" @ONLY
         NEWLINE_STYLE CRLF)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  endforeach()
  install(FILES ${PROJECT_BINARY_DIR}/packaging/README.txt ${PROJECT_BINARY_DIR}/packaging/LICENSE.txt
          DESTINATION .)

  # The installer's Start-menu lines, one a program, for the NSIS template.
  set(eq_shortcuts "")
  set(eq_shortcuts_delete "")
  foreach(program ${EQ_WINDOW_PROGRAMS})
    set(name "${EQ_START_MENU_NAME_${program}}")
    if(name STREQUAL "")
      set(name ${program})
    endif()
    string(APPEND eq_shortcuts "  CreateShortCut \"$SMPROGRAMS\\ExpressQuery\\${name}.lnk\" \"$INSTDIR\\${program}.exe\"\n")
    string(APPEND eq_shortcuts_delete "  Delete \"$SMPROGRAMS\\ExpressQuery\\${name}.lnk\"\n")
  endforeach()
  set(CPACK_NSIS_CREATE_ICONS_EXTRA "${eq_shortcuts}")
  set(CPACK_NSIS_DELETE_ICONS_EXTRA "${eq_shortcuts_delete}")

  set(CPACK_GENERATOR ZIP)
  find_program(EQ_MAKENSIS makensis)
  if(EQ_MAKENSIS)
    list(APPEND CPACK_GENERATOR NSIS)
  endif()
  set(CPACK_PACKAGE_NAME ExpressQuery)
  set(CPACK_PACKAGE_FILE_NAME "ExpressQuery-${PROJECT_VERSION}-win64")
  set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY ExpressQuery)
  set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/src/app/resources/express_query.ico)
  # CPack looks for NSIS.template.in here first.
  list(PREPEND CMAKE_MODULE_PATH ${eq_packaging}/windows)
else()
  include(GNUInstallDirs)
  # The release's date, from the changelog's first entry: the man page's date.
  file(STRINGS ${eq_packaging}/debian/changelog eq_signature REGEX "^ -- " LIMIT_COUNT 1)
  if(NOT eq_signature MATCHES ">  [A-Za-z]+, ([0-9]+) ([A-Za-z]+) ([0-9]+) ")
    message(FATAL_ERROR "packaging/debian/changelog: no date in its first entry's signature")
  endif()
  set(eq_month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(FIND eq_month_names "${CMAKE_MATCH_2}" eq_month)
  math(EXPR eq_month "${eq_month} + 1")
  if(eq_month LESS 10)
    set(eq_month 0${eq_month})
  endif()
  set(eq_day ${CMAKE_MATCH_1})
  if(eq_day LESS 10)
    set(eq_day 0${eq_day})
  endif()
  set(EQ_RELEASE_DATE "${CMAKE_MATCH_3}-${eq_month}-${eq_day}")

  set(eq_man ${PROJECT_BINARY_DIR}/packaging/express-query.1)
  configure_file(${eq_packaging}/express-query.1.in ${eq_man}.in @ONLY)
  # The synopsis and the completions' words come from the program's command and option tables.
  add_custom_command(OUTPUT ${eq_man}
                     COMMAND express-query-docs ${eq_man}.in ${eq_man}
                     DEPENDS ${eq_man}.in express-query-docs VERBATIM)
  set(eq_completions)
  foreach(script express-query.bash-completion express-query.zsh express-query.fish)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/${script}
                       COMMAND express-query-docs ${eq_packaging}/${script}.in
                               ${PROJECT_BINARY_DIR}/packaging/${script}
                       DEPENDS ${eq_packaging}/${script}.in express-query-docs VERBATIM)
    list(APPEND eq_completions ${PROJECT_BINARY_DIR}/packaging/${script})
  endforeach()
  # Debian keeps man pages and changelogs compressed; -n leaves the name and time out, so the
  # bytes repeat.
  set(eq_changelog ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
  add_custom_command(OUTPUT ${eq_man}.gz
                     COMMAND gzip -9nc ${eq_man} > ${eq_man}.gz
                     DEPENDS ${eq_man} VERBATIM)
  add_custom_command(OUTPUT ${eq_changelog}
                     COMMAND gzip -9nc ${eq_packaging}/debian/changelog > ${eq_changelog}
                     DEPENDS ${eq_packaging}/debian/changelog VERBATIM)
  add_custom_target(express-query-man ALL DEPENDS ${eq_man}.gz ${eq_changelog} ${eq_completions})

  set(eq_doc ${CMAKE_INSTALL_DATADIR}/doc/express-query)
  install(TARGETS express-query RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${eq_man}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/express-query.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME express-query)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/express-query.zsh
          DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions RENAME _express-query)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/express-query.fish
          DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${eq_packaging}/debian/copyright ${eq_changelog}
          DESTINATION ${eq_doc})
  install(FILES ${eq_packaging}/debian/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME express-query)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME express-query)
  # The Debian revision: the package's own changes, under the changelog's entries.
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The long description; CPack puts the summary in front of it.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "express-query looks up tracking numbers of 26 Chinese couriers on their
tracking site and prints each parcel's status lines, as text or as JSON.
It also keeps a list of parcels between runs: it refreshes them, says what
moved, shows each parcel's history and can watch the list until everything
is delivered, running a command of your own for every change.")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()

include(CPack)
