# Installs the service's options file as /etc/default/voduvuzazozovartcp
# when the prefix is /usr (the package, where it is a conffile), else as
# PREFIX/etc/default/voduvuzazozovartcp, which install_unit.cmake names in
# the unit. Runs at install time, like install_unit.cmake.
#
# An options file that an administrator already has is kept: installing
# straight onto a system (no DESTDIR) never overwrites one.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(dir "/etc/default")
else()
  set(dir "${CMAKE_INSTALL_PREFIX}/etc/default")
endif()
if("$ENV{DESTDIR}" STREQUAL "" AND EXISTS "${dir}/voduvuzazozovartcp")
  message(STATUS "Kept: ${dir}/voduvuzazozovartcp (the new one is ${VODU_DEFAULTS_SOURCE})")
  return()
endif()
# read and written by root only: it may hold the database password
file(INSTALL "${VODU_DEFAULTS_SOURCE}"
  DESTINATION "${dir}"
  RENAME voduvuzazozovartcp
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE)
