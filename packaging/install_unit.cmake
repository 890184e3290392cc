# Installs the systemd units with ExecStart= naming the installed program
# and EnvironmentFile= the installed options file.
# Runs at install time, when CMAKE_INSTALL_PREFIX is the prefix installed
# under; file(INSTALL) puts DESTDIR, if any, in front of it.
foreach(source ${VODU_UNIT_SOURCES})
  file(READ "${source}" unit)
  string(REPLACE "/usr/bin/voduvuzazozovartcp"
    "${CMAKE_INSTALL_PREFIX}/${VODU_BINDIR}/voduvuzazozovartcp" unit "${unit}")
  string(REPLACE "/usr/share/doc/voduvuzazozovartcp"
    "${CMAKE_INSTALL_PREFIX}/${VODU_DOCDIR}" unit "${unit}")
  # where install_defaults.cmake puts the options file
  if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    string(REPLACE "/etc/default/voduvuzazozovartcp"
      "${CMAKE_INSTALL_PREFIX}/etc/default/voduvuzazozovartcp" unit "${unit}")
  endif()

  # one staging file per destination: installs may run side by side
  string(MD5 tag "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  get_filename_component(name "${source}" NAME)
  set(staged "${VODU_UNIT_STAGE}/${tag}/${name}")
  file(WRITE "${staged}" "${unit}")
  file(INSTALL "${staged}"
    DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
