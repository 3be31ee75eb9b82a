# The files compiled into the program: the interface's build output, the three sounds and
# the application icon. Host tools generate them; the generated sources go into tovi_config.

set(TOVI_BRIDGE_SCRIPT ${CMAKE_SOURCE_DIR}/src/framework/desktop/bridge.js CACHE FILEPATH
  "The framework's bridge script; its SHA-256 is the global script hash of the page policy")
set(TOVI_ICON_SIZES 16 24 32 48 64 128 256)
# The default window icon: the large-icon size that windows and the tray are given.
set(TOVI_DEFAULT_ICON_SIZE 32)

set(tovi_generated ${CMAKE_BINARY_DIR}/generated)
set(tovi_tool_dir ${CMAKE_BINARY_DIR}/tools)
file(MAKE_DIRECTORY ${tovi_generated})

# Host tools. They run during the build, so a sanitizer build leaves them uninstrumented:
# a sanitizer runtime that cannot start on the build machine must not stop the build.
set(tovi_page_scripts_source ${CMAKE_SOURCE_DIR}/tools/pack_assets/page_scripts.cpp)
# The host tools share these framework sources; they need none of the framework's libraries.
set(tovi_tool_framework_sources ${CMAKE_SOURCE_DIR}/src/framework/base64.cpp ${CMAKE_SOURCE_DIR}/src/framework/text.cpp)
# The one writer of embedded bytes, for the assets, the icon and the page scripts.
add_library(tovi_embed_bytes STATIC ${CMAKE_SOURCE_DIR}/tools/embed_bytes/byte_array.cpp
  ${CMAKE_SOURCE_DIR}/tools/embed_bytes/file_bytes.cpp)
target_include_directories(tovi_embed_bytes PUBLIC ${CMAKE_SOURCE_DIR}/tools/embed_bytes)
add_executable(tovi_embed_files ${CMAKE_SOURCE_DIR}/tools/embed_bytes/embed_files.cpp)
target_link_libraries(tovi_embed_files PRIVATE tovi_embed_bytes)
add_executable(tovi_make_sounds ${CMAKE_SOURCE_DIR}/tools/make_sounds/make_sounds.cpp ${CMAKE_SOURCE_DIR}/src/audio/wav.cpp)
target_include_directories(tovi_make_sounds PRIVATE ${CMAKE_SOURCE_DIR}/src)
add_executable(tovi_pack_assets ${CMAKE_SOURCE_DIR}/tools/pack_assets/pack_assets.cpp ${tovi_page_scripts_source}
  ${tovi_tool_framework_sources})
target_link_libraries(tovi_pack_assets PRIVATE tovi_embed_bytes PkgConfig::BROTLI PkgConfig::SODIUM PkgConfig::GIO)
target_include_directories(tovi_pack_assets PRIVATE ${CMAKE_SOURCE_DIR}/src)
add_executable(tovi_embed_icon ${CMAKE_SOURCE_DIR}/tools/embed_icon/embed_icon.cpp)
target_link_libraries(tovi_embed_icon PRIVATE tovi_embed_bytes)
foreach(tool tovi_embed_bytes tovi_embed_files tovi_make_sounds tovi_pack_assets tovi_embed_icon)
  foreach(property COMPILE_OPTIONS LINK_OPTIONS)
    get_target_property(options ${tool} ${property})
    if(options)
      list(FILTER options EXCLUDE REGEX "sanitize")
      set_property(TARGET ${tool} PROPERTY ${property} ${options})
    endif()
  endforeach()
  set_target_properties(${tool} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${tovi_tool_dir})
endforeach()

# Sounds.
set(TOVI_SOUND_DIR ${CMAKE_BINARY_DIR}/assets/sounds)
set(tovi_sound_names start stop paste)
set(tovi_sounds "")
set(tovi_sound_arguments "")
foreach(name ${tovi_sound_names})
  list(APPEND tovi_sounds ${TOVI_SOUND_DIR}/${name}.wav)
  list(APPEND tovi_sound_arguments --asset /sounds/${name}.wav=${TOVI_SOUND_DIR}/${name}.wav)
endforeach()
add_custom_command(OUTPUT ${tovi_sounds}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TOVI_SOUND_DIR}
  COMMAND tovi_make_sounds ${TOVI_SOUND_DIR}
  DEPENDS tovi_make_sounds
  COMMENT "Generating the interface sounds"
  VERBATIM)

# Icons: every size rendered from the one drawing; the installer's three PNGs are copies
# of the 32, 128 and 256 px renderings (they are also committed for packaging).
set(TOVI_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(tovi_icon_svg ${CMAKE_SOURCE_DIR}/icons/icon.svg)
find_program(TOVI_RSVG_CONVERT rsvg-convert)
set(tovi_icon_arguments "")
set(tovi_icon_files "")
if(TOVI_RSVG_CONVERT)
  foreach(size ${TOVI_ICON_SIZES})
    set(png ${TOVI_ICON_DIR}/icon-${size}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${TOVI_ICON_DIR}
      COMMAND ${TOVI_RSVG_CONVERT} --width=${size} --height=${size} --format=png --output=${png} ${tovi_icon_svg}
      DEPENDS ${tovi_icon_svg}
      COMMENT "Rendering the ${size} px icon"
      VERBATIM)
    list(APPEND tovi_icon_files ${png})
    list(APPEND tovi_icon_arguments ${size}=${png})
  endforeach()
  set(tovi_installer_icons ${TOVI_ICON_DIR}/32x32.png ${TOVI_ICON_DIR}/128x128.png ${TOVI_ICON_DIR}/128x128@2x.png)
  add_custom_command(OUTPUT ${tovi_installer_icons}
    COMMAND ${CMAKE_COMMAND} -E copy ${TOVI_ICON_DIR}/icon-32.png ${TOVI_ICON_DIR}/32x32.png
    COMMAND ${CMAKE_COMMAND} -E copy ${TOVI_ICON_DIR}/icon-128.png ${TOVI_ICON_DIR}/128x128.png
    COMMAND ${CMAKE_COMMAND} -E copy ${TOVI_ICON_DIR}/icon-256.png ${TOVI_ICON_DIR}/128x128@2x.png
    DEPENDS ${TOVI_ICON_DIR}/icon-32.png ${TOVI_ICON_DIR}/icon-128.png ${TOVI_ICON_DIR}/icon-256.png
    VERBATIM)
  add_custom_target(tovi_icons ALL DEPENDS ${tovi_icon_files} ${tovi_installer_icons})
  # Where the installation finds icon-<size>.png for the hicolor theme.
  set(TOVI_ICON_OUTPUT_DIR ${TOVI_ICON_DIR})
else()
  # Without the renderer the committed installer icons still give the 32, 128 and 256 px images.
  message(WARNING "rsvg-convert not found (Debian package librsvg2-bin): embedding the committed icons only")
  set(tovi_icon_files ${CMAKE_SOURCE_DIR}/icons/32x32.png ${CMAKE_SOURCE_DIR}/icons/128x128.png
    ${CMAKE_SOURCE_DIR}/icons/128x128@2x.png)
  set(tovi_icon_arguments 32=${CMAKE_SOURCE_DIR}/icons/32x32.png 128=${CMAKE_SOURCE_DIR}/icons/128x128.png
    256=${CMAKE_SOURCE_DIR}/icons/128x128@2x.png)
endif()
add_custom_command(OUTPUT ${tovi_generated}/embedded_icon.cpp
  COMMAND tovi_embed_icon ${tovi_generated}/embedded_icon.cpp ${TOVI_DEFAULT_ICON_SIZE} ${tovi_icon_arguments}
  DEPENDS tovi_embed_icon ${tovi_icon_files}
  COMMENT "Embedding the application icon"
  VERBATIM)

# The interface. Each build folder has its own output folder, so that several build trees
# never write one ui/dist at the same time. `npm ci` belongs to scripts/setup.sh.
set(tovi_ui ${CMAKE_SOURCE_DIR}/ui)
file(GLOB tovi_ui_package CONFIGURE_DEPENDS ${tovi_ui}/package.json)
find_program(TOVI_NPM npm)
if(tovi_ui_package AND TOVI_NPM)
  if(NOT EXISTS ${tovi_ui}/node_modules)
    message(WARNING "ui/node_modules is missing: run scripts/setup.sh (npm ci) before building the interface")
  endif()
  set(TOVI_UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
  set(tovi_ui_stamp ${CMAKE_BINARY_DIR}/ui-dist.stamp)
  file(GLOB_RECURSE tovi_ui_sources CONFIGURE_DEPENDS ${tovi_ui}/src/* ${tovi_ui}/public/*)
  file(GLOB tovi_ui_top_files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${tovi_ui}/*)
  list(FILTER tovi_ui_top_files EXCLUDE REGEX "\\.(tsbuildinfo|log)$|\\.timestamp-")
  # The interface names the recognizer's model from the back end's description of it.
  list(APPEND tovi_ui_top_files ${CMAKE_SOURCE_DIR}/src/whisper/recognizer.json)
  add_custom_command(OUTPUT ${tovi_ui_stamp}
    COMMAND ${CMAKE_COMMAND} -E env TOVI_VERSION=${PROJECT_VERSION}
      ${TOVI_NPM} run build --silent -- --outDir ${TOVI_UI_DIST} --emptyOutDir
    COMMAND ${CMAKE_COMMAND} -E touch ${tovi_ui_stamp}
    WORKING_DIRECTORY ${tovi_ui}
    DEPENDS ${tovi_ui_sources} ${tovi_ui_top_files}
    COMMENT "Building the interface (npm run build)"
    VERBATIM)
  set(tovi_ui_inputs ${tovi_ui_stamp})
else()
  if(tovi_ui_package)
    message(WARNING "npm not found: embedding a placeholder page instead of the interface")
  endif()
  set(TOVI_UI_DIST ${CMAKE_SOURCE_DIR}/tools/pack_assets/placeholder)
  file(GLOB tovi_ui_inputs CONFIGURE_DEPENDS ${TOVI_UI_DIST}/*)
endif()

file(GLOB tovi_bridge_found CONFIGURE_DEPENDS ${TOVI_BRIDGE_SCRIPT})
if(NOT tovi_bridge_found)
  message(WARNING "No bridge script at ${TOVI_BRIDGE_SCRIPT}: the global script hash is that of an empty script")
endif()

set(TOVI_ASSET_MANIFEST ${tovi_generated}/embedded_assets.manifest)
add_custom_command(OUTPUT ${tovi_generated}/embedded_assets.cpp ${TOVI_ASSET_MANIFEST}
  COMMAND tovi_pack_assets --output ${tovi_generated}/embedded_assets.cpp --manifest ${TOVI_ASSET_MANIFEST}
    --dist ${TOVI_UI_DIST} --bridge-script ${TOVI_BRIDGE_SCRIPT} ${tovi_sound_arguments}
  DEPENDS tovi_pack_assets ${tovi_ui_inputs} ${tovi_sounds} ${tovi_bridge_found}
  COMMENT "Packing the interface's files"
  VERBATIM)

# The generated table and icon replace the stand-in that src/config keeps for builds without
# this step; the module's source glob would otherwise compile both definitions.
get_target_property(tovi_config_sources tovi_config SOURCES)
list(FILTER tovi_config_sources EXCLUDE REGEX "/src/config/fallback/")
set_property(TARGET tovi_config PROPERTY SOURCES ${tovi_config_sources})
target_sources(tovi_config PRIVATE ${tovi_generated}/embedded_assets.cpp ${tovi_generated}/embedded_icon.cpp)
target_link_libraries(tovi_config PUBLIC PkgConfig::BROTLI)
