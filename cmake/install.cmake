# Installation: the program and its resources live together in lib/tovi (the program finds
# its recognizers beside itself), with a command in bin, a menu entry, icons and metainfo.
#   cmake --install BUILD [--prefix PREFIX]      (DESTDIR=... for a staging root)
#   cpack (in BUILD)                             a Debian package installed under /usr
include(GNUInstallDirs)

set(TOVI_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/tovi)
install(TARGETS tovi RUNTIME DESTINATION ${TOVI_INSTALL_DIR})
install(DIRECTORY ${TOVI_RESOURCE_OUTPUT}/ DESTINATION ${TOVI_INSTALL_DIR}/resources
  USE_SOURCE_PERMISSIONS OPTIONAL)

# bin/tovi is a relative link to the program, made in the build tree and installed as a
# link, so that it is listed in the install manifest and lands in the package as it is.
# The program resolves /proc/self/exe, so it still finds lib/tovi/resources through it.
file(RELATIVE_PATH tovi_link_target /${CMAKE_INSTALL_BINDIR} /${TOVI_INSTALL_DIR}/tovi)
set(tovi_link ${CMAKE_BINARY_DIR}/install-links/tovi)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install-links)
file(CREATE_LINK ${tovi_link_target} ${tovi_link} SYMBOLIC)
install(FILES ${tovi_link} DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${CMAKE_SOURCE_DIR}/packaging/com.orvane.tovi.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${CMAKE_SOURCE_DIR}/packaging/com.orvane.tovi.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/packaging/com.orvane.tovi.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/com.orvane.tovi.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
if(DEFINED TOVI_ICON_OUTPUT_DIR)
  foreach(size ${TOVI_ICON_SIZES})
    install(FILES ${TOVI_ICON_OUTPUT_DIR}/icon-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME com.orvane.tovi.png)
  endforeach()
else()
  # Without the renderer: the committed renderings of the sizes there are.
  install(FILES ${CMAKE_SOURCE_DIR}/icons/32x32.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps RENAME com.orvane.tovi.png)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/128x128.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps RENAME com.orvane.tovi.png)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/128x128@2x.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME com.orvane.tovi.png)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/icons/icon.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME com.orvane.tovi.svg)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovi)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Orvane)
set(CPACK_PACKAGE_CONTACT "Orvane <support@orvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tovi - Private voice-to-text")
set(CPACK_PACKAGE_DESCRIPTION "Dictate with a global shortcut or the floating record button: the words are \
transcribed on this computer by a local speech recognizer, pasted into the focused application and kept \
in a searchable history.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The shared libraries of the program and of the recognizers (dpkg-shlibdeps from dpkg-dev);
# the sound server, and the helpers the program starts, are added by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "pulseaudio | pipewire-pulse")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
# The package carries the program without its debug information.
set(CPACK_STRIP_FILES TRUE)
include(CPack)
