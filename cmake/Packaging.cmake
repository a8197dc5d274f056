# Installation layout and the Debian package (scripts/package.sh builds it with CPack).
include(GNUInstallDirs)

set(ORLUNE_DATA_DIR ${CMAKE_INSTALL_DATADIR}/orlune)
set(ORLUNE_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)

install(TARGETS orlune RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET orlune-mdb)
    target_compile_definitions(orlune-mdb PRIVATE ORLUNE_VERSION_TEXT="${PROJECT_VERSION}")
    install(TARGETS orlune-mdb RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${CMAKE_BINARY_DIR}/bin/Entry.MDB ${CMAKE_BINARY_DIR}/bin/RQ3Proto.MDB DESTINATION ${ORLUNE_DATA_DIR})
    install(FILES ${ORLUNE_PACKAGING_DIR}/orlune-mdb.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${ORLUNE_PACKAGING_DIR}/orlune.svg DESTINATION ${ORLUNE_DATA_DIR})
install(FILES ${ORLUNE_PACKAGING_DIR}/orlune.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${ORLUNE_PACKAGING_DIR}/orlune.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ORLUNE_PACKAGING_DIR}/orlune.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(NOT UNIX OR APPLE)
    return()
endif()
# Under the prefix: systemd reads /usr/lib/systemd/system and /usr/local/lib/systemd/system.
install(FILES ${ORLUNE_PACKAGING_DIR}/orlune@.service DESTINATION lib/systemd/system)

# The package step installs what package.sh built; it does not build every test first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orlune)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Orlune")
set(CPACK_PACKAGE_CONTACT "Orlune maintainers <orlune@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "delivers a point-of-sale system's sales files to shopping malls")
set(CPACK_PACKAGE_DESCRIPTION
    "Orlune runs beside a shop's point-of-sale system, reads its database (PostgreSQL or SQL Server through ODBC) "
    "and delivers the day's sales as the shopping malls demand them: text files in a folder, by FTP or on a share, "
    "or Access (.MDB) files. Includes the orlune-mdb tool and a systemd unit orlune@.service.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The library packages (Qt 6, unixODBC, libcurl, ICU, the C++ runtime) come from the binaries' own links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, unixodbc-common")
# The ODBC drivers of the POS databases, the window's platform plugin and its Chinese font.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "odbc-postgresql, tdsodbc, unixodbc, qt6-qpa-plugins, fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${ORLUNE_PACKAGING_DIR}/postinst ${ORLUNE_PACKAGING_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

if(ORLUNE_BUILD_TESTS AND TARGET orlune-mdb)
    # Builds the package, unpacks it into a scratch root and runs the installed programs.
    add_test(NAME Package.BuildsAndRunsFromAScratchRoot
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/package_test.sh ${CMAKE_BINARY_DIR})
    set_tests_properties(Package.BuildsAndRunsFromAScratchRoot PROPERTIES LABELS package TIMEOUT 600 COST 1000)
endif()
