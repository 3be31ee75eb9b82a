# Installation: the program and its resources live together in lib/tovi (the program finds
# its recognizers beside itself), with a command in bin, a menu entry, icons and metainfo.
include(GNUInstallDirs)

set(TOVI_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/tovi)
install(TARGETS tovi RUNTIME DESTINATION ${TOVI_INSTALL_DIR})
install(DIRECTORY ${TOVI_RESOURCE_OUTPUT}/ DESTINATION ${TOVI_INSTALL_DIR}/resources
  USE_SOURCE_PERMISSIONS OPTIONAL)
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  execute_process(COMMAND \${CMAKE_COMMAND} -E create_symlink
    ../${TOVI_INSTALL_DIR}/tovi \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tovi\")
")
install(FILES ${CMAKE_SOURCE_DIR}/packaging/com.orvane.tovi.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/com.orvane.tovi.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 24 32 48 64 128 256)
  if(DEFINED TOVI_ICON_OUTPUT_DIR)
    install(FILES ${TOVI_ICON_OUTPUT_DIR}/icon-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME com.orvane.tovi.png OPTIONAL)
  endif()
endforeach()
if(EXISTS ${CMAKE_SOURCE_DIR}/icons/icon.svg)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/icon.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME com.orvane.tovi.svg)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovi)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Orvane)
set(CPACK_PACKAGE_CONTACT "Orvane <support@orvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tovi - Private voice-to-text")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "pulseaudio | pipewire-pulse")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)
