# Benchmarks: each folder bench/NAME with a CMakeLists.txt builds its own programs, and each
# bench/NAME/run.sh is run by `make bench` (scripts/bench.sh). The tests run every run.sh
# once in the short mode (one round of each figure, nothing asserted), so that a benchmark
# that no longer runs fails them; no timing is ever checked there.
if(NOT TOVI_UNIT_ONLY)
  file(GLOB bench_dirs LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/bench/*)
  foreach(dir ${bench_dirs})
    if(NOT IS_DIRECTORY ${dir})
      continue()
    endif()
    get_filename_component(bench_name ${dir} NAME)
    if(EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir} ${CMAKE_BINARY_DIR}/bench/${bench_name})
    endif()
    if(EXISTS ${dir}/run.sh)
      add_test(NAME bench_${bench_name} COMMAND /bin/bash ${dir}/run.sh)
      set_tests_properties(bench_${bench_name} PROPERTIES LABELS bench TIMEOUT 600
        ENVIRONMENT "TOVI_BENCH_SHORT=1;TOVI_BUILD_DIR=${CMAKE_BINARY_DIR};TOVI_SOURCE_DIR=${CMAKE_SOURCE_DIR};PYTHONPATH=${CMAKE_SOURCE_DIR}/tests")
    endif()
  endforeach()
endif()
