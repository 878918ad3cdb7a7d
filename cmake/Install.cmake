# What `cmake --install` puts under the prefix, and the Debian package CPack builds from it.

install(TARGETS tablorix-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${TABLORIX_CLI_MAN}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${TABLORIX_CLI_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME tablorix-cli)
if(TARGET tablorix)
  install(TARGETS tablorix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES dist/org.tablorix.tablorix.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${TABLORIX_DIST_DIR}/org.tablorix.tablorix.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES dist/org.tablorix.tablorix.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
  install(FILES dist/org.tablorix.tablorix.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size ${TABLORIX_ICON_SIZES})
    install(FILES ${TABLORIX_DIST_DIR}/icons/${size}x${size}/org.tablorix.tablorix.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()
# The SQLite extension: loadable from the library folder as `.load libtablorix_sqlite`.
if(TARGET tablorix_sqlite)
  install(TARGETS tablorix_sqlite LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
install(FILES README.md dist/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# `cpack` in the build folder: a Debian package whose dependencies dpkg-shlibdeps reads from the
# libraries the programs link.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tablorix)
set(CPACK_PACKAGE_VENDOR "The Tablorix developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop database tool for directories of Paradox tables")
set(CPACK_PACKAGE_DESCRIPTION
    "Tablorix browses and edits directories of Paradox tables, runs SQL on them, generates SQL
scripts from their definitions (also for MySQL), packs tables and maintains their indexes,
exports to delimited text and Excel worksheets, imports CSV files and prints grids.
The command-line companion tablorix-cli does the same work in scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Tablorix developers")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation, fonts-dejavu-core")
if(TABLORIX_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TABLORIX_HOMEPAGE}")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
