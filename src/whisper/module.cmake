# The recognizers' files and their model are described once, in recognizer.json, for the
# program (this generated header) and for the interface (its build reads the same file).
set(tovi_recognizer_json ${CMAKE_SOURCE_DIR}/src/whisper/recognizer.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tovi_recognizer_json})
file(READ ${tovi_recognizer_json} tovi_recognizer)
string(JSON TOVI_RECOGNIZER_PLATFORM_FOLDER GET ${tovi_recognizer} platformFolder)
string(JSON TOVI_RECOGNIZER_BATCH GET ${tovi_recognizer} batchRecognizer)
string(JSON TOVI_RECOGNIZER_LIVE GET ${tovi_recognizer} liveRecognizer)
string(JSON TOVI_RECOGNIZER_MODEL GET ${tovi_recognizer} modelName)
configure_file(${CMAKE_SOURCE_DIR}/src/whisper/recognizer_files.h.in
  ${CMAKE_BINARY_DIR}/generated/whisper/recognizer_files.h @ONLY)
