# Tests of the shell widgets: the window chrome (with the host's answers) and the shared menus,
# bars and headers.
add_veltro_test(widgets_shell_chrome_test SOURCES shell_chrome_test.cpp LIBS veltro_window_chrome_host)
add_veltro_test(widgets_shell_test SOURCES shell_widgets_test.cpp)
