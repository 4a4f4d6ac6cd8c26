# The Debian package (scripts/package): CPack's DEB generator over the install
# rules above, with what a .deb needs beyond them: the hack's link where
# xscreensaver looks for hacks, man pages compressed, the changelog and
# copyright under /usr/share/doc, and dependencies found by dpkg-shlibdeps.
# Configure with -DLANTERNA_DEB=ON -DCMAKE_INSTALL_PREFIX=/usr.
option(LANTERNA_DEB "Add the Debian package's files and CPack's DEB settings" OFF)
if(NOT LANTERNA_DEB)
  return()
endif()

# xscreensaver starts hacks from /usr/libexec/xscreensaver; the link is
# relative so it holds inside any root the package is unpacked into.
install(CODE [[
  set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  file(MAKE_DIRECTORY "${root}/libexec/xscreensaver")
  file(CREATE_LINK ../../bin/lanterna "${root}/libexec/xscreensaver/lanterna" SYMBOLIC)
  foreach(page man6/lanterna.6 man1/lanterna-dar.1 man1/lanterna-picture.1)
    execute_process(COMMAND gzip -9nf "${root}/share/man/${page}" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
]])
set(LANTERNA_DOC_DIR ${CMAKE_BINARY_DIR}/deb-doc)
file(MAKE_DIRECTORY ${LANTERNA_DOC_DIR})
execute_process(COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/dist/debian/changelog
  OUTPUT_FILE ${LANTERNA_DOC_DIR}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/dist/debian/changelog)
install(FILES ${LANTERNA_DOC_DIR}/changelog.gz dist/debian/copyright DESTINATION share/doc/lanterna)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lanterna)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Lanterna maintainers <maintainers@users.noreply.c-seed-d1dccac9.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "snow screen saver with a night picture and a tune")
# CPack puts the summary first and indents each line of the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Lanterna lets snow fall over a picture, where it settles and piles up, with
a tune played through a SoundFont. It runs full screen on every monitor,
under xscreensaver, in a window, or records its frames to a GIF file.
.
The package holds the saver, its settings dialog, the tools that make its
pictures and data archives, and the default picture, tune and snowflakes.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The texts are drawn in DejaVu Sans; the tune needs a General MIDI SoundFont
# and the Japanese texts a Japanese font, neither needed to run. Pictures in
# SVG and WebP are read through gdk-pixbuf's loader modules, which no
# library dependency brings.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "timgm6mb-soundfont | fluid-soundfont-gm, fonts-ipafont-gothic, librsvg2-common, webp-pixbuf-loader")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xscreensaver")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
