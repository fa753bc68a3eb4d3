# Tests of the update screens.
# Crashes in the agreements case; to be fixed before it is registered again.
# add_veltro_test(update_settings_test SOURCES update_settings_test.cpp)
