# The Debian package: `cpack -G DEB` in a configured Release build writes
# torvane_<version>_<arch>.deb with everything `cmake --install` puts in place.
if(NOT TORVANE_BUILD_GUI)
    return()
endif()
include(GNUInstallDirs)

set(TORVANE_PACKAGE_MAINTAINER "Torvane maintainers <maintainers@torvane.invalid>"
    CACHE STRING "The Maintainer field of the Debian package: a name and an e-mail address")

# Debian's documentation files and the manual page: the copyright file as it is, the change
# log and the manual page compressed reproducibly (no name or time stamp in the gzip header).
set(debian_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/torvane)
set(changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz)
set(manpage_gz ${CMAKE_CURRENT_BINARY_DIR}/packaging/torvane.1.gz)
configure_file(packaging/changelog.in packaging/changelog @ONLY)
add_custom_command(OUTPUT ${changelog_gz}
    COMMAND gzip -9n -c ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog > ${changelog_gz}
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog VERBATIM)
add_custom_command(OUTPUT ${manpage_gz}
    COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/torvane.1 > ${manpage_gz}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/torvane.1 VERBATIM)
add_custom_target(torvane_package_docs ALL DEPENDS ${changelog_gz} ${manpage_gz})
install(FILES packaging/copyright ${changelog_gz} DESTINATION ${debian_doc_dir})
install(FILES ${manpage_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME torvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TORVANE_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "download one file over HTTP through up to ten connections")
set(CPACK_PACKAGE_DESCRIPTION [=[
Torvane is a small desktop program that downloads one file over HTTP.
In a single dialog the user gives the address of the file, the folder to
save it in and a number of connections from 1 to 10. Torvane asks the
server for the size of the file, creates it at its full size and fetches
one byte range per connection, while a status bar shows the progress.]=])
if(USE_LOCAL_PROXY)
    string(APPEND CPACK_PACKAGE_DESCRIPTION [=[

.
This build sends every request through the HTTP proxy on 127.0.0.1:8888.
When no proxy answers there, Torvane starts tinyproxy for as long as any
copy of it runs, listening on 127.0.0.1 only; no service is installed.]=])
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Chinese glyphs, Qt's Chinese button texts and the SVG icon come from packages
# that no library of the program links to; libcurl must be as new as the options we set,
# which the library's own symbols do not tell dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-wqy-microhei, qt6-translations-l10n, libqt6svg6, libcurl4 (>= ${TORVANE_CURL_MIN_VERSION})")
if(USE_LOCAL_PROXY)
    # The executable alone: the program starts it itself, and no service opens a port.
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", tinyproxy-bin")
endif()
# Native on Wayland desktops; without it Qt runs through XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")

include(CPack)
