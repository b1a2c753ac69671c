# What `make install` puts where, and the Debian package built from it
# (`make deb`).
include(GNUInstallDirs)

install(TARGETS Halvix64 halvix-replay RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/Halvix64.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/halvix64.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Manual page and changelog go in compressed, as Debian expects (no name or
# time stamp in the gzip header, so the package builds the same twice).
find_program(GZIP_PROGRAM gzip REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/Halvix64.1.gz
  COMMAND ${GZIP_PROGRAM} -9nc ${CMAKE_SOURCE_DIR}/packaging/Halvix64.1 > ${CMAKE_BINARY_DIR}/Halvix64.1.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/Halvix64.1)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
  COMMAND ${GZIP_PROGRAM} -9nc ${CMAKE_SOURCE_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/halvix-replay.1.gz
  COMMAND ${GZIP_PROGRAM} -9nc ${CMAKE_SOURCE_DIR}/packaging/halvix-replay.1 > ${CMAKE_BINARY_DIR}/halvix-replay.1.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/halvix-replay.1)
add_custom_target(halvix-docs ALL DEPENDS ${CMAKE_BINARY_DIR}/Halvix64.1.gz ${CMAKE_BINARY_DIR}/halvix-replay.1.gz
                                          ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/Halvix64.1.gz ${CMAKE_BINARY_DIR}/halvix-replay.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/halvix64)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/halvix64 RENAME changelog.gz)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME halvix64)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Halvix64 developers")
set(CPACK_PACKAGE_CONTACT "Halvix64 developers <halvix64@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "terminal for a serial line, with a graphics layer")
set(CPACK_PACKAGE_DESCRIPTION "Halvix64 shows an 80 x 24 VT screen in a 16-colour palette for a board on a
serial line, with a pixel layer over the text that the board draws on with
in-band commands. It offers XMODEM upload and download, paced paste, logging
and a status row.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
