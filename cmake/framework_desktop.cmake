# The desktop framework's build wiring: the scripts it installs in every page compiled in
# from their files, and the libraries of the GUI-free asset server.
set(TOVI_BRIDGE_JS ${CMAKE_SOURCE_DIR}/src/framework/desktop/bridge.js)
set(TOVI_BRIDGE_RELAY_JS ${CMAKE_SOURCE_DIR}/src/framework/desktop/bridge_relay.js)
set(TOVI_DRAG_REGION_JS ${CMAKE_SOURCE_DIR}/src/framework/desktop/drag_region.js)
set(TOVI_PAGE_SCRIPTS_CPP ${CMAKE_BINARY_DIR}/generated/embedded_scripts.cpp)
add_custom_command(
  OUTPUT ${TOVI_PAGE_SCRIPTS_CPP}
  COMMAND tovi_embed_files ${TOVI_PAGE_SCRIPTS_CPP} tovi::framework::desktop
          bridge_script=${TOVI_BRIDGE_JS} bridge_relay_script=${TOVI_BRIDGE_RELAY_JS}
          drag_region_script=${TOVI_DRAG_REGION_JS}
  DEPENDS tovi_embed_files ${TOVI_BRIDGE_JS} ${TOVI_BRIDGE_RELAY_JS} ${TOVI_DRAG_REGION_JS}
  COMMENT "Embedding the page scripts"
  VERBATIM)
target_sources(tovi_framework PRIVATE ${TOVI_PAGE_SCRIPTS_CPP})
target_link_libraries(tovi_framework_core PUBLIC PkgConfig::BROTLI)

# A see-through window is cut to what it draws with the X shape extension where no
# compositing manager runs.
pkg_check_modules(XEXT REQUIRED IMPORTED_TARGET xext)
target_link_libraries(tovi_framework PRIVATE PkgConfig::XEXT)
