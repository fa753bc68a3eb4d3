# Native channels of the host: update, secure read, member proof, import drop; start-up guard.
# The logic lives in veltro_host so that the tests link it; corvalane adds main.cpp. The member
# proof key is a build setting (cmake/VeltroSettings.cmake).
if(WIN32)
  set(VELTRO_HOST_HELPER_FILE "veltro_update_helper_8250.exe")
else()
  set(VELTRO_HOST_HELPER_FILE "veltro_update_helper_8250")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/veltro_host_config.h.in
  ${CMAKE_CURRENT_BINARY_DIR}/generated/veltro_host_config.h @ONLY)

add_library(veltro_host STATIC
  ${CMAKE_CURRENT_LIST_DIR}/host_log.h ${CMAKE_CURRENT_LIST_DIR}/host_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_app_update_host.h ${CMAKE_CURRENT_LIST_DIR}/native_app_update_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/secure_read_once_guard.h ${CMAKE_CURRENT_LIST_DIR}/secure_read_once_guard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/member_native_proof_host.h ${CMAKE_CURRENT_LIST_DIR}/member_native_proof_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import_drop_target.h ${CMAKE_CURRENT_LIST_DIR}/import_drop_target.cpp
  ${CMAKE_CURRENT_LIST_DIR}/startup_guard.h ${CMAKE_CURRENT_LIST_DIR}/startup_guard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_channels.h ${CMAKE_CURRENT_LIST_DIR}/host_channels.cpp)
target_include_directories(veltro_host PUBLIC ${CMAKE_CURRENT_LIST_DIR} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_link_libraries(veltro_host PUBLIC veltro_core veltro_platform veltro_platform_window veltro_update_job Qt6::Widgets)
# The host starts the helper from its own folder.
add_dependencies(corvalane veltro_update_helper_8250)
target_link_libraries(corvalane PRIVATE veltro_host)
# A window program on Windows: no console of its own.
set_target_properties(corvalane PROPERTIES WIN32_EXECUTABLE ON)
