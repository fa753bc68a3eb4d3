# Tests of the update screens.
add_veltro_test(update_settings_test SOURCES update_settings_test.cpp)
add_veltro_test(update_release_history_test SOURCES update_release_history_test.cpp)
# The self-update against the development service's update routes and the host's update channel.
add_veltro_test(update_flow_test SOURCES update_flow_test.cpp ${PROJECT_SOURCE_DIR}/tools/dev_service/update_routes.cpp
  LIBS veltro_dev_service_core veltro_host)
