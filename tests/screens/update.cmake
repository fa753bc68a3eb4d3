# Tests of the update screens.
add_veltro_test(update_settings_test SOURCES update_settings_test.cpp)
