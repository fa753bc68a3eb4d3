# add_veltro_test(name SOURCES a.cpp b.cpp [LIBS x y])
# One executable per area, registered with CTest, run offscreen with test-mode paths.
function(add_veltro_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE veltro_test_support Qt6::Test ${T_LIBS})
  target_precompile_headers(${name} REUSE_FROM veltro_test_support)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=*.debug=false"
    TIMEOUT 300)
endfunction()
