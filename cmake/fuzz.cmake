# Fuzz targets: each folder fuzz/NAME with a CMakeLists.txt builds its own targets and
# registers their short runs as tests (label fuzz).
# Testing is switched on here already, since this file is read before the test folders.
if(NOT TOVI_UNIT_ONLY)
  enable_testing()
  file(GLOB fuzz_dirs LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/fuzz/*)
  foreach(dir ${fuzz_dirs})
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      get_filename_component(fuzz_name ${dir} NAME)
      add_subdirectory(${dir} ${CMAKE_BINARY_DIR}/fuzz/${fuzz_name})
    endif()
  endforeach()
endif()
