# Tests of the shell screens: routes, the home page and the root view against the fake service.
add_veltro_test(screens_shell_test SOURCES shell_test.cpp LIBS veltro_auth_test_support)
target_include_directories(screens_shell_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/providers)
