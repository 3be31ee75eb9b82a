# The recognizers, built once per recognizer package version in a cache outside the
# checkout (scripts/build-whisper.sh), linked into this build tree's resources.
if(NOT TOVI_UNIT_ONLY)
  add_custom_target(whisper_recognizers
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/build-whisper.sh ${TOVI_RESOURCE_OUTPUT}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    COMMENT "Recognizers into ${TOVI_RESOURCE_OUTPUT}/whisper"
    USES_TERMINAL)
  add_dependencies(tovi whisper_recognizers)
endif()
