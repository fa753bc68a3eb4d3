# Window chrome answers of the host.
target_sources(corvalane PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/window_chrome_host.h
  ${CMAKE_CURRENT_LIST_DIR}/window_chrome_host.cpp)
