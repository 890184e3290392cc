# Install rules and the Debian package; included by the top CMakeLists.txt.

include(GNUInstallDirs)

install(TARGETS voduvuzazozovartcp voduvuzazozovartcp-send
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The units are written at install time, so that the service names the
# program where this install puts it, whatever prefix cmake --install or
# the package use.
install(CODE "
  set(VODU_UNIT_SOURCES
    \"${CMAKE_CURRENT_SOURCE_DIR}/packaging/voduvuzazozovartcp.service\"
    \"${CMAKE_CURRENT_SOURCE_DIR}/packaging/voduvuzazozovartcp.socket\")
  set(VODU_UNIT_STAGE \"${CMAKE_CURRENT_BINARY_DIR}/packaging/unit\")
  set(VODU_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(VODU_DOCDIR \"${CMAKE_INSTALL_DOCDIR}\")")
install(SCRIPT packaging/install_unit.cmake)

# The table definition is written separately; install it once it is there.
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/sql/vavevizevoz.sql)
  install(FILES sql/vavevizevoz.sql
    DESTINATION ${CMAKE_INSTALL_DATADIR}/voduvuzazozovartcp)
endif()

install(FILES README.md packaging/voduvuzazozovartcp.default
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME voduvuzazozovartcp)
set(CPACK_PACKAGE_VENDOR "voduvuzazozovartcp")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "collects photovoltaic inverter messages sent over TCP")
# CPack puts the summary first and indents these lines itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "A network service that receives one binary status message per TCP
connection on port 8989 from photovoltaic inverters, decodes the
inverter's id and 22 measured values and records them on the console,
in a CSV file and in a MySQL/MariaDB table. Comes with a systemd unit
and voduvuzazozovartcp-send, which sends test messages to check a setup.")
# The package installs under /usr whatever the prefix of this build is;
# through DESTDIR, so that the unit sees the prefix it is installed under.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER
  "voduvuzazozovartcp maintainers <voduvuzazozovartcp@localhost>")
# Depends comes from the libraries the programs are linked with, whatever
# is linked statically or dynamically.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "default-mysql-server | virtual-mysql-server")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postinst
  ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/prerm
  ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git" "/build[^/]*/")
include(CPack)
