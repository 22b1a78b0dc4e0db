# Files generated from data/ and docs/man/ at build time, for the window, the build tree and
# the install rules (ZarvoInstall.cmake): the icon rendered at every size, the AppStream
# metadata, the manual pages and the changelogs compressed as Debian wants them.
include(GNUInstallDirs)

set(ZARVO_LICENSE "LicenseRef-proprietary" CACHE STRING "SPDX identifier of the project's license")
set(ZARVO_PACKAGE_MAINTAINER "Zarvo maintainers <packages@zarvo.invalid>" CACHE STRING
    "Maintainer of the Debian package")
set(ZARVO_COPYRIGHT_YEARS "2026")
# The date of this version's release: AppStream, the changelog and the manual pages carry it.
set(ZARVO_RELEASE_DATE "2026-12-13")
set(ZARVO_RELEASE_DATE_RFC2822 "Sun, 13 Dec 2026 00:00:00 +0000")

find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(GZIP_PROGRAM gzip REQUIRED)

# What of docs/ is the help book (in the build tree beside the programs, and installed).
set(ZARVO_HELP_PATTERNS PATTERN "*.html" PATTERN "*.css" PATTERN "*.png" PATTERN "*.svg" PATTERN "*.jpg")

set(ZARVO_DATA_DIR ${CMAKE_BINARY_DIR}/data)
set(ZARVO_ICON_DIR ${ZARVO_DATA_DIR}/icons)
set(ZARVO_ICON_SIZES 16 22 24 32 48 64 128 256)
set(ZARVO_ICON_SVG ${CMAKE_SOURCE_DIR}/data/icons/org.zarvo.Zarvo.svg)

set(generated)
foreach(size ${ZARVO_ICON_SIZES})
  set(png ${ZARVO_ICON_DIR}/${size}x${size}/org.zarvo.Zarvo.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZARVO_ICON_DIR}/${size}x${size}
    COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --format=png --output=${png} ${ZARVO_ICON_SVG}
    DEPENDS ${ZARVO_ICON_SVG}
    COMMENT "Rendering the ${size} px icon" VERBATIM)
  list(APPEND generated ${png})
endforeach()
add_custom_target(zarvo_icons DEPENDS ${generated})

configure_file(${CMAKE_SOURCE_DIR}/data/org.zarvo.Zarvo.metainfo.xml.in ${ZARVO_DATA_DIR}/org.zarvo.Zarvo.metainfo.xml @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/data/copyright.in ${ZARVO_DATA_DIR}/copyright @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/data/changelog.in ${ZARVO_DATA_DIR}/changelog @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/data/changelog.Debian.in ${ZARVO_DATA_DIR}/changelog.Debian @ONLY)

# gzip -9n: no name or time stamp inside, so the same sources give the same bytes.
set(compressed)
foreach(page zarvo.1 zarvo-cli.1)
  configure_file(${CMAKE_SOURCE_DIR}/docs/man/${page} ${ZARVO_DATA_DIR}/man/${page} @ONLY)
  list(APPEND compressed ${ZARVO_DATA_DIR}/man/${page})
endforeach()
list(APPEND compressed ${ZARVO_DATA_DIR}/changelog ${ZARVO_DATA_DIR}/changelog.Debian)
set(gz_files)
foreach(file ${compressed})
  add_custom_command(OUTPUT ${file}.gz
    COMMAND ${GZIP_PROGRAM} -9n -c ${file} > ${file}.gz
    DEPENDS ${file}
    COMMENT "Compressing ${file}")
  list(APPEND gz_files ${file}.gz)
endforeach()
add_custom_target(zarvo_data ALL DEPENDS ${generated} ${gz_files})

# The folder of the download service for a /usr install: the system's own (Debian 12:
# /lib/systemd/system).
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_get_variable(systemd_unit_dir systemd systemdsystemunitdir)
endif()
if(NOT systemd_unit_dir)
  set(systemd_unit_dir /lib/systemd/system)
endif()
set(ZARVO_SYSTEMD_UNIT_DIR ${systemd_unit_dir} CACHE PATH "Folder of the download service for a /usr install")
