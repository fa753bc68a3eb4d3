# Tests of the file, workflow and device models (core-only helpers, see tests/services/files.cmake).
include(${PROJECT_SOURCE_DIR}/tests/services/files_core_test.cmake)
add_files_core_test(models_files_test SOURCES models/files_models_test.cpp)
