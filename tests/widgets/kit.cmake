# Tests of the kit widgets.
add_veltro_test(widgets_kit_test SOURCES kit_test.cpp)
