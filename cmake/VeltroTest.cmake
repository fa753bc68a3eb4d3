# add_veltro_test(name SOURCES a.cpp b.cpp [LIBS x y])
# One executable per area, registered with CTest, run offscreen with test-mode paths.
# Every test target is created in the tests/ directory (area lists are include()d, not
# add_subdirectory()d) so that they all get the same QtTest defines and can share one
# precompiled header with veltro_test_support.
function(add_veltro_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  set(sources)
  foreach(s IN LISTS T_SOURCES)
    if(IS_ABSOLUTE "${s}")
      list(APPEND sources "${s}")
    else()
      list(APPEND sources "${CMAKE_CURRENT_LIST_DIR}/${s}")
    endif()
  endforeach()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE veltro_test_support Qt6::Test ${T_LIBS})
  target_precompile_headers(${name} REUSE_FROM veltro_test_support)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=*.debug=false"
    TIMEOUT 300)
endfunction()
