# Tests of the account widgets.
add_veltro_test(widgets_account_test SOURCES account_widgets_test.cpp)
