# The server's Debian package, kestrune-server_<version>_amd64.deb, built by `make package`
# beside the desktop's: the program, its systemd unit, /etc/kestrune-server.json and an nginx
# site for the usual front. Included by the top-level CMakeLists.txt before CPack.
set(KESTRUNE_SERVER_PACKAGING ${CMAKE_CURRENT_LIST_DIR})

install(TARGETS kestrune-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
install(FILES ${KESTRUNE_SERVER_PACKAGING}/kestrune-server.service DESTINATION lib/systemd/system COMPONENT server)
install(FILES ${KESTRUNE_SERVER_PACKAGING}/kestrune-server.json DESTINATION /etc COMPONENT server)
install(FILES ${KESTRUNE_SERVER_PACKAGING}/nginx-site.conf DESTINATION /etc/nginx/sites-available
        RENAME kestrune-server COMPONENT server)
install(FILES ${PROJECT_SOURCE_DIR}/docs/server.md ${PROJECT_SOURCE_DIR}/docs/server-deploy.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kestrune-server
        COMPONENT server)

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME "kestrune-server")
set(CPACK_DEBIAN_SERVER_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_SERVER_DESCRIPTION "Kestrune server: sync, live positions, tile proxy and update feed\nThe maker's side of Kestrune Desktop as one program and one SQLite file (or a shared\nPostgreSQL database), run as a systemd service on loopback, with an nginx site for TLS and\nlimits in front.")
# adduser for the system user, init-system-helpers for deb-systemd-helper and -invoke.
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser, init-system-helpers")
set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS "nginx")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    "${KESTRUNE_SERVER_PACKAGING}/postinst;${KESTRUNE_SERVER_PACKAGING}/prerm;${KESTRUNE_SERVER_PACKAGING}/postrm;${KESTRUNE_SERVER_PACKAGING}/conffiles")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
