# SPDX-License-Identifier: GPL-3.0-or-later
# What the install carries besides the programs and the data: the manual pages (the
# project's version in their title line, gzipped as distributions ship them), the
# desktop entry, the AppStream metainfo and the licence; and the Debian package.

option(FC_DEB "Install the Debian package's own documents (copyright, changelog.Debian.gz)" OFF)
set(FC_PACKAGE_MAINTAINER "firechronicle developers <firechronicle@example.org>" CACHE STRING
    "Maintainer of the Debian package, as 'Name <address>'")

find_program(GZIP gzip REQUIRED)
# The installed data folder as the manual names it.
if(IS_ABSOLUTE "${FC_INSTALL_DATADIR}")
  set(FC_DATA_FOLDER "${FC_INSTALL_DATADIR}")
else()
  set(FC_DATA_FOLDER "${CMAKE_INSTALL_PREFIX}/${FC_INSTALL_DATADIR}")
endif()
set(FC_PKG_OUT ${CMAKE_BINARY_DIR}/packaging)
set(FC_PKG_FILES)

# Each file is configured with the version and compressed with no name or time stamp
# (-n), so the same sources give the same bytes.
function(fc_gzipped source name)
  configure_file(${source} ${FC_PKG_OUT}/${name} @ONLY)
  add_custom_command(OUTPUT ${FC_PKG_OUT}/${name}.gz
    COMMAND ${GZIP} -9nf -k ${FC_PKG_OUT}/${name}
    DEPENDS ${FC_PKG_OUT}/${name}
    COMMENT "Compressing ${name}")
  set(FC_PKG_FILES ${FC_PKG_FILES} ${FC_PKG_OUT}/${name}.gz PARENT_SCOPE)
endfunction()

fc_gzipped(${CMAKE_SOURCE_DIR}/docs/man/firechronicle.6 firechronicle.6)
install(FILES ${FC_PKG_OUT}/firechronicle.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
fc_gzipped(${CMAKE_SOURCE_DIR}/docs/man/dpftool.1 dpftool.1)
if(TARGET dpftool)
  install(FILES ${FC_PKG_OUT}/dpftool.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
if(FC_DEB)
  fc_gzipped(${CMAKE_CURRENT_LIST_DIR}/changelog changelog.Debian)
  install(FILES ${FC_PKG_OUT}/changelog.Debian.gz ${CMAKE_CURRENT_LIST_DIR}/copyright
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # Built outside Debian's archive, the package closes no bug of it.
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME firechronicle)
else()
  install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
add_custom_target(packaging_files ALL DEPENDS ${FC_PKG_FILES})

install(FILES ${CMAKE_SOURCE_DIR}/docs/firechronicle.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# Named after its component id, as AppStream readers look for it.
configure_file(${CMAKE_CURRENT_LIST_DIR}/firechronicle.metainfo.xml
               ${FC_PKG_OUT}/org.firechronicle.firechronicle.metainfo.xml @ONLY)
install(FILES ${FC_PKG_OUT}/org.firechronicle.firechronicle.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# make package: the .deb of the install (see the Makefile for how it is configured).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME firechronicle)
set(CPACK_PACKAGE_CONTACT "${FC_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "DOS demo of fire, blocks and a dated chronicle, ported")
# The extended description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Firechronicle plays twelve scenes in a 320x200, 256-colour display, paced by
a 70 Hz retrace and cued row by row by an S3M music module: flames inside
letters, a flight over a block landscape, a fire vortex under pages of a
dated chronicle of the conflict in Northern Ireland, glass-ball lenses, a
rolling picture and a writhing ring of rays.
.
It plays in a window with sound, or headless on a deterministic virtual
machine that writes its frames, its sound or a video (with ffmpeg). The
music and pictures it ships are made by its own generators; dpftool turns
its pictures into PNG files and back, so anyone can paint their own.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ffmpeg)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})  # where the manual says the data is
set(CPACK_STRIP_FILES ON)  # lintian wants stripped programs; the symbols are not shipped
include(CPack)
