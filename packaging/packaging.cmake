# Install rules and the Debian package; included by the top CMakeLists.txt.

include(GNUInstallDirs)

install(TARGETS voduvuzazozovartcp voduvuzazozovartcp-send
  voduvuzazozovartcp-report
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The units and the options file are written at install time, so that they
# name the program and the options file where this install puts them,
# whatever prefix cmake --install or the package use.
install(CODE "
  set(VODU_UNIT_SOURCES
    \"${CMAKE_CURRENT_SOURCE_DIR}/packaging/voduvuzazozovartcp.service\"
    \"${CMAKE_CURRENT_SOURCE_DIR}/packaging/voduvuzazozovartcp.socket\"
    \"${CMAKE_CURRENT_SOURCE_DIR}/packaging/voduvuzazozovartcp-report.service\"
    \"${CMAKE_CURRENT_SOURCE_DIR}/packaging/voduvuzazozovartcp-report.timer\")
  set(VODU_UNIT_STAGE \"${CMAKE_CURRENT_BINARY_DIR}/packaging/unit\")
  set(VODU_DEFAULTS_SOURCE \"${CMAKE_CURRENT_SOURCE_DIR}/packaging/voduvuzazozovartcp.default\")
  set(VODU_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(VODU_DOCDIR \"${CMAKE_INSTALL_DOCDIR}\")")
install(SCRIPT packaging/install_unit.cmake)
install(SCRIPT packaging/install_defaults.cmake)

# The table definition is written separately; install it once it is there.
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/sql/vavevizevoz.sql)
  install(FILES sql/vavevizevoz.sql
    DESTINATION ${CMAKE_INSTALL_DATADIR}/voduvuzazozovartcp)
endif()

# Manual pages and the Debian changelog are installed compressed, as Debian
# wants them: gzip -9, without a name or time stamp in the header, so that
# the same source gives the same bytes.
set(VODU_GZIPPED)
function(vodu_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "gzip -9nc < \"$0\" > \"$1\"" ${source} ${output}
    DEPENDS ${source}
    VERBATIM)
  set(VODU_GZIPPED ${VODU_GZIPPED} ${output} PARENT_SCOPE)
endfunction()
set(gz ${CMAKE_CURRENT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${gz})
vodu_gzip(${CMAKE_CURRENT_SOURCE_DIR}/man/voduvuzazozovartcp.8
  ${gz}/voduvuzazozovartcp.8.gz)
vodu_gzip(${CMAKE_CURRENT_SOURCE_DIR}/man/voduvuzazozovartcp-send.1
  ${gz}/voduvuzazozovartcp-send.1.gz)
vodu_gzip(${CMAKE_CURRENT_SOURCE_DIR}/man/voduvuzazozovartcp-report.1
  ${gz}/voduvuzazozovartcp-report.1.gz)
vodu_gzip(${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/changelog
  ${gz}/changelog.Debian.gz)
add_custom_target(vodu_gzipped ALL DEPENDS ${VODU_GZIPPED})

install(FILES ${gz}/voduvuzazozovartcp.8.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
install(FILES ${gz}/voduvuzazozovartcp-send.1.gz
  ${gz}/voduvuzazozovartcp-report.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The README's links into docs/ work in the installed copy too.
install(FILES README.md packaging/debian/copyright ${gz}/changelog.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
  FILES_MATCHING PATTERN "*.md")
# Tags of the package's checker that stay on purpose, each with its reason.
install(FILES packaging/debian/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  RENAME voduvuzazozovartcp)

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
in a CSV file and in a MySQL/MariaDB table. Comes with a systemd unit,
voduvuzazozovartcp-send, which sends test messages to check a setup, and
voduvuzazozovartcp-report, which writes a day's readings as an HTML page.")
# The package installs under /usr whatever the prefix of this build is;
# through DESTDIR, so that the unit sees the prefix it is installed under.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# the address of the project's own commits; the changelog and the
# copyright file name the same
set(CPACK_DEBIAN_PACKAGE_MAINTAINER
  "voduvuzazozovartcp maintainers <maintainers@users.noreply.c-seed-3e2fb078.example>")
# Depends comes from the libraries the programs are linked with, whatever
# is linked statically or dynamically.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "default-mysql-server | virtual-mysql-server")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/conffiles
  ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postinst
  ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/prerm
  ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git" "/build[^/]*/")
include(CPack)
