# Tests of the files services. Core logic only: they link the core-only test helpers
# (veltro_core_test_support, tests/providers), not the UI library.
include(${CMAKE_CURRENT_LIST_DIR}/files_core_test.cmake)

add_files_core_test(services_file_spaces_test SOURCES services/file_spaces_test.cpp services/files_test_support.h)
add_files_core_test(services_resumable_upload_test SOURCES services/resumable_upload_test.cpp services/files_test_support.h)
add_files_core_test(services_ai_chat_workflows_test
  SOURCES services/ai_chat_workflows_test.cpp services/files_test_support.h)
add_files_core_test(services_devices_archive_test SOURCES services/devices_archive_test.cpp services/files_test_support.h)
add_files_core_test(services_archive_candidates_test
  SOURCES services/archive_candidates_test.cpp services/archive_candidates_cases.h
          services/archive_candidates_cases.cpp services/files_test_support.h)
