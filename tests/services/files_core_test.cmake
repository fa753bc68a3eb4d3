# add_files_core_test(name SOURCES paths relative to tests/): a test of the file area on the core-only
# test helpers (veltro_core_test_support, tests/providers), which do not wait on the UI library.
include_guard(GLOBAL)

function(add_files_core_test name)
  cmake_parse_arguments(T "" "" "SOURCES" ${ARGN})
  list(TRANSFORM T_SOURCES PREPEND "${PROJECT_SOURCE_DIR}/tests/")
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE veltro_core_test_support)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=*.debug=false"
    TIMEOUT 300)
endfunction()
