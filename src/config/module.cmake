# Build settings of the configuration. The hosts and the key are the publisher's own; the
# defaults point nowhere real.
set(TOVI_UPDATE_HOST "updates.tovi.invalid" CACHE STRING "Host of the update endpoints (HTTPS)")
set(TOVI_CODE_HOST "api.code-hosting.invalid" CACHE STRING "Programming-interface host of the code-hosting service")
set(TOVI_UPDATER_PUBKEY
  "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMDAwMDAwMDAwMDAwMDAwMApSV1FBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQQo="
  CACHE STRING "The updater's public key: base64 of a minisign public-key file (placeholder: all zeros)")
target_compile_definitions(tovi_${name} PRIVATE
  TOVI_UPDATE_HOST="${TOVI_UPDATE_HOST}"
  TOVI_CODE_HOST="${TOVI_CODE_HOST}"
  TOVI_UPDATE_ENDPOINTS="https://${TOVI_UPDATE_HOST}/update/latest.json https://${TOVI_UPDATE_HOST}/latest.json"
  TOVI_UPDATER_PUBKEY="${TOVI_UPDATER_PUBKEY}")

target_link_libraries(tovi_${name} PUBLIC PkgConfig::BROTLI)

# The version is set once, in project(); the program, the interface and the metainfo take it
# from there.
configure_file(${CMAKE_SOURCE_DIR}/src/config/version.h.in ${CMAKE_BINARY_DIR}/generated/config/version.h @ONLY)

# Without the asset build (cmake/assets.cmake generates the interface's table and the
# icon) a one-page stand-in keeps the program buildable and runnable.
if(NOT EXISTS ${CMAKE_SOURCE_DIR}/cmake/assets.cmake)
  target_sources(tovi_${name} PRIVATE ${CMAKE_SOURCE_DIR}/src/config/fallback/fallback_assets.cpp)
endif()
