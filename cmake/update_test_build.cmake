# A build of the program for the update prompt's end-to-end test: the same program, but it
# asks a loopback server for updates and trusts a key made here, whose secret half the test
# signs its packages with. Its update source object is linked before the libraries, so the
# library's own copy of that object is never pulled in.
if(TOVI_UNIT_ONLY)
  return()
endif()
find_program(TOVI_MINISIGN minisign)
if(NOT TOVI_MINISIGN)
  message(STATUS "minisign not found: the update test build is left out")
  return()
endif()

set(TOVI_TEST_UPDATE_PORT 47613 CACHE STRING "Loopback port the update test build asks for updates")
set(update_test_dir ${CMAKE_BINARY_DIR}/tests/update)
if(NOT EXISTS ${update_test_dir}/key.pub OR NOT EXISTS ${update_test_dir}/key.sec)
  file(MAKE_DIRECTORY ${update_test_dir})
  file(REMOVE ${update_test_dir}/key.pub ${update_test_dir}/key.sec)
  execute_process(COMMAND ${TOVI_MINISIGN} -G -W -p ${update_test_dir}/key.pub -s ${update_test_dir}/key.sec
    RESULT_VARIABLE generated OUTPUT_QUIET ERROR_QUIET)
  if(NOT generated EQUAL 0)
    message(FATAL_ERROR "minisign could not make the update test key")
  endif()
endif()
# base64 of the key file, as the updater setting holds it.
execute_process(COMMAND base64 -w0 ${update_test_dir}/key.pub OUTPUT_VARIABLE update_test_pubkey
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

add_executable(tovi_update_test ${CMAKE_SOURCE_DIR}/src/lib/main.cpp ${CMAKE_SOURCE_DIR}/src/config/update_source.cpp)
target_link_libraries(tovi_update_test PRIVATE tovi_lib)
set(update_test_origin "http://127.0.0.1:${TOVI_TEST_UPDATE_PORT}")
target_compile_definitions(tovi_update_test PRIVATE
  TOVI_UPDATE_ENDPOINTS="${update_test_origin}/update/latest.json ${update_test_origin}/latest.json"
  TOVI_UPDATER_PUBKEY="${update_test_pubkey}")
set_target_properties(tovi_update_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${update_test_dir})
