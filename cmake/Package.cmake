# What an installed program brings besides its binaries, and the Debian
# package made from the install tree (cpack -G DEB, see scripts/package.sh).
set(RUVARO_APP_ID org.ruvaro.Ruvaro)

# Icons in the hicolor theme: the SVG as it is, PNGs rendered from it.
find_program(RSVG_CONVERT rsvg-convert)
set(_icon_pngs)
foreach(size 16 32 48 64 128 256)
  set(_png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/${RUVARO_APP_ID}.png)
  if(RSVG_CONVERT)
    add_custom_command(OUTPUT ${_png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
      COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${_png} ${PROJECT_SOURCE_DIR}/res/ruvaro.svg
      DEPENDS ${PROJECT_SOURCE_DIR}/res/ruvaro.svg VERBATIM)
    list(APPEND _icon_pngs ${_png})
    install(FILES ${_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/res/ruvaro.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${RUVARO_APP_ID}.svg)

# The changelog and the manual page, compressed as Debian wants them.
set(_changelog ${CMAKE_BINARY_DIR}/doc/changelog.Debian.gz)
set(_manpage ${CMAKE_BINARY_DIR}/doc/MyPelmV1.1.gz)
add_custom_command(OUTPUT ${_changelog} ${_manpage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
  COMMAND sh -c "gzip -9nc '${PROJECT_SOURCE_DIR}/packaging/changelog.Debian' > '${_changelog}'"
  COMMAND sh -c "gzip -9nc '${PROJECT_SOURCE_DIR}/packaging/MyPelmV1.1' > '${_manpage}'"
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog.Debian ${PROJECT_SOURCE_DIR}/packaging/MyPelmV1.1 VERBATIM)
add_custom_target(ruvaro_install_files ALL DEPENDS ${_icon_pngs} ${_changelog} ${_manpage})

install(FILES ${PROJECT_SOURCE_DIR}/res/${RUVARO_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/res/${RUVARO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_manpage} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${_changelog}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ruvaro)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ruvaro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Ruvaro developers")
set(CPACK_PACKAGE_CONTACT "Ruvaro developers <maintainers@users.noreply.c-seed-d6f8acb9.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keypad adding machine with a paper tape")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A small, semi-transparent desktop adding machine for people practised
on the numeric keypad. Each number typed is applied with the current
operator to a running result in exact decimal arithmetic, and every step
is kept on a paper tape (an SQLite file in the user's data folder).

A tape viewer shows the tape as a report page, with filter, sort and
export as a web page or comma-separated text. The interface is in Chinese.")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/ruvaro/ruvaro")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_LIBDIR}/ruvaro)
# What no library asks for by itself: a CJK font, Qt's Chinese translation,
# and the process Qt WebEngine runs its pages in.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-noto-cjk | fonts-wqy-microhei, qt6-translations-l10n, libqt6webenginecore6-bin")
# The face printed and PDF pages are drawn in, whose text reads back right;
# the bell's event sound (libcanberra is loaded at run time, the X bell rings
# without it), whose PulseAudio output a desktop with a sound server has;
# speech (语音): espeak-ng's Mandarin voice and PulseAudio's simple API, both
# loaded at run time when speech is switched on.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "fonts-arphic-uming, libcanberra0, sound-theme-freedesktop, libespeak-ng1, espeak-ng-data, libpulse0")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libcanberra-pulse")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_SET_DESTDIR OFF)
include(CPack)
