# Install rules and the Debian package (make package). A new program adds install(TARGETS) here;
# a new zarvo-cli subcommand or option adds its section to docs/man/zarvo-cli.1 and its words to
# data/completion/zarvo-cli; any new installed file adds its path to tests/package's list.
#
# Paths follow GNUInstallDirs under any prefix. The programs find their help relative to
# themselves (<bin>/../share/zarvo/help), so nothing here is baked into them.
set(file_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(dir_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${dir_mode})

# The simulator, the tests and the benchmarks stay in the source tree.
install(TARGETS zarvo zarvo-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The help pages and their pictures; docs/ also holds developer notes and the manual pages' sources.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DATADIR}/zarvo/help
        FILE_PERMISSIONS ${file_mode} DIRECTORY_PERMISSIONS ${dir_mode}
        FILES_MATCHING ${ZARVO_HELP_PATTERNS} PATTERN man EXCLUDE)

# The default warning sound; a program finds it at <bin>/../share/zarvo/Alarm.wav.
install(FILES ${CMAKE_BINARY_DIR}/bin/Alarm.wav DESTINATION ${CMAKE_INSTALL_DATADIR}/zarvo PERMISSIONS ${file_mode})
install(FILES ${CMAKE_SOURCE_DIR}/data/org.zarvo.Zarvo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/data/org.zarvo.Zarvo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${ZARVO_DATA_DIR}/org.zarvo.Zarvo.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size ${ZARVO_ICON_SIZES})
  install(FILES ${ZARVO_ICON_DIR}/${size}x${size}/org.zarvo.Zarvo.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${ZARVO_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${ZARVO_DATA_DIR}/man/zarvo.1.gz ${ZARVO_DATA_DIR}/man/zarvo-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/data/completion/zarvo-cli DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
# changelog.gz is the project's own history; the package's is changelog.Debian.gz.
install(FILES ${ZARVO_DATA_DIR}/copyright ${ZARVO_DATA_DIR}/changelog.gz ${ZARVO_DATA_DIR}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/data/70-zarvo-serial.rules DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The download service and the daily plot timer go where the system's units are for a /usr
# install (Debian 12: /lib/systemd/system), else into <prefix>/lib/systemd/system, which
# systemd also reads for /usr/local. They name zarvo-cli by its installed path, known only when
# installing.
install(CODE "set(zarvo_unit_templates [[${CMAKE_SOURCE_DIR}/data/zarvo-download@.service.in;${CMAKE_SOURCE_DIR}/data/zarvo-collect@.service.in;${CMAKE_SOURCE_DIR}/data/zarvo-plot@.service.in;${CMAKE_SOURCE_DIR}/data/zarvo-plot@.timer.in]])
set(zarvo_system_unit_dir [[${ZARVO_SYSTEMD_UNIT_DIR}]])
set(zarvo_bindir [[${CMAKE_INSTALL_BINDIR}]])")
install(CODE [[
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(unit_dir "${zarvo_system_unit_dir}")
else()
  set(unit_dir "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
endif()
set(bindir "${CMAKE_INSTALL_PREFIX}/${zarvo_bindir}")
file(MAKE_DIRECTORY "$ENV{DESTDIR}${unit_dir}")
foreach(template IN LISTS zarvo_unit_templates)
  file(READ "${template}" unit)
  string(CONFIGURE "${unit}" unit @ONLY)
  get_filename_component(name "${template}" NAME)
  string(REGEX REPLACE "\\.in$" "" name "${name}")
  set(unit_file "$ENV{DESTDIR}${unit_dir}/${name}")
  message(STATUS "Installing: ${unit_file}")
  file(WRITE "${unit_file}" "${unit}")
  file(CHMOD "${unit_file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${unit_file}")
endforeach()
]])

# make package: build/zarvo_<version>-1_<arch>.deb from the binaries already built (with the
# distribution's hardening flags, cmake/Hardening.cmake).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zarvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Zarvo developers")
set(CPACK_PACKAGE_CONTACT ${ZARVO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# Install with DESTDIR, so the install rules see the real prefix (/usr) and the unit's
# absolute folder lands in the package.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${dir_mode})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ZARVO_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Reports and tables are laid out for Arial metrics, which Liberation Sans has.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "download and view the measurement runs of a data logger")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Zarvo finds the Zarvo multichannel data logger (the registrar) on a serial
port, downloads every measurement run it holds into an archive folder, keeps
the run still being recorded up to date and shows the runs as tables. The
command-line program zarvo-cli downloads and exports without a display, also
as the service zarvo-download@.service.
.
Зарво находит многоканальный регистратор Зарво на последовательном порту,
загружает все его процессы регистрации в архивную папку, дополняет процесс,
который ещё записывается, и показывает процессы таблицами. Программа
командной строки zarvo-cli загружает и выгружает данные без экрана, в том
числе как служба zarvo-download@.service.")
include(CPack)
