# Benchmarks: each folder bench/NAME with a CMakeLists.txt builds its own programs; they are
# run by `make bench` (scripts/bench.sh), never by the tests.
if(NOT TOVI_UNIT_ONLY)
  file(GLOB bench_dirs LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/bench/*)
  foreach(dir ${bench_dirs})
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      get_filename_component(bench_name ${dir} NAME)
      add_subdirectory(${dir} ${CMAKE_BINARY_DIR}/bench/${bench_name})
    endif()
  endforeach()
endif()
