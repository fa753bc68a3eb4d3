# add_veltro_test(name SOURCES a.cpp b.cpp [LIBS x y] [CORE])
# One executable per area, registered with CTest, run offscreen with test-mode paths. Sources are
# relative to the fragment that names them. CORE tests link the core-only helpers
# (veltro_core_test_support: the core library, no UI library), so core logic builds without waiting
# on the views.
# Every test target is created in the tests/ directory (fragments are include()d, not
# add_subdirectory()d) so that they all get the same QtTest defines and can share one precompiled
# header with their support library.
function(add_veltro_test name)
  cmake_parse_arguments(T "CORE" "" "SOURCES;LIBS" ${ARGN})
  set(sources)
  foreach(s IN LISTS T_SOURCES)
    if(IS_ABSOLUTE "${s}")
      list(APPEND sources "${s}")
    else()
      list(APPEND sources "${CMAKE_CURRENT_LIST_DIR}/${s}")
    endif()
  endforeach()
  add_executable(${name} ${sources})
  if(T_CORE)
    set(support veltro_core_test_support)
  else()
    set(support veltro_test_support)
  endif()
  target_link_libraries(${name} PRIVATE ${support} Qt6::Test ${T_LIBS})
  target_precompile_headers(${name} REUSE_FROM ${support})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=*.debug=false"
    TIMEOUT 300)
endfunction()
