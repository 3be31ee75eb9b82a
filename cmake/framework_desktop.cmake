# The desktop framework's build wiring: the page side of the bridge compiled in from its
# script file, and the libraries of the GUI-free asset server.
set(TOVI_BRIDGE_JS ${CMAKE_SOURCE_DIR}/src/framework/desktop/bridge.js)
set(TOVI_BRIDGE_JS_CPP ${CMAKE_BINARY_DIR}/generated/bridge_script.cpp)
add_custom_command(
  OUTPUT ${TOVI_BRIDGE_JS_CPP}
  COMMAND tovi_embed_files ${TOVI_BRIDGE_JS_CPP} tovi::framework::desktop bridge_script=${TOVI_BRIDGE_JS}
  DEPENDS tovi_embed_files ${TOVI_BRIDGE_JS}
  COMMENT "Embedding the bridge script"
  VERBATIM)
target_sources(tovi_framework PRIVATE ${TOVI_BRIDGE_JS_CPP})
target_link_libraries(tovi_framework_core PUBLIC PkgConfig::BROTLI)

# A see-through window is cut to what it draws with the X shape extension where no
# compositing manager runs.
pkg_check_modules(XEXT REQUIRED IMPORTED_TARGET xext)
target_link_libraries(tovi_framework PRIVATE PkgConfig::XEXT)
