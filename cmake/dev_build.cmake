# The development build of the program (`make dev`): the same program, but both windows load
# the interface from the development server, whose pages the bridge, the policy and the grant
# then count as the program's own. Its server address object is linked before the libraries,
# so the libraries' copy, which names no server, is never pulled in: the released program
# cannot load, navigate to or answer any page but its own.
if(TOVI_UNIT_ONLY)
  return()
endif()
set(TOVI_DEV_SERVER_URL "http://localhost:1420")
add_executable(tovi_dev ${CMAKE_SOURCE_DIR}/src/lib/main.cpp ${CMAKE_SOURCE_DIR}/src/config/dev_server.cpp)
target_link_libraries(tovi_dev PRIVATE tovi_lib)
target_compile_definitions(tovi_dev PRIVATE TOVI_DEV_SERVER="${TOVI_DEV_SERVER_URL}")
# Named like the program, in a folder of its own; it finds its resources through
# TOVI_RESOURCE_DIR (scripts/dev.sh points it at the build folder).
set_target_properties(tovi_dev PROPERTIES OUTPUT_NAME tovi RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/dev)
