# Window chrome answers of the host, in a small library so that its tests can drive it.
add_library(veltro_window_chrome_host STATIC
  ${CMAKE_CURRENT_LIST_DIR}/window_chrome_host.h
  ${CMAKE_CURRENT_LIST_DIR}/window_chrome_host.cpp)
target_link_libraries(veltro_window_chrome_host PUBLIC veltro_ui)
target_include_directories(veltro_window_chrome_host PUBLIC ${CMAKE_CURRENT_LIST_DIR})
set_target_properties(veltro_window_chrome_host PROPERTIES AUTOMOC ON)
target_link_libraries(corvalane PRIVATE veltro_window_chrome_host)
