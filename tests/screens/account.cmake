# Tests of the account screens: each drives its views through their element keys against the fake
# service, with the account state's test harness.
add_library(veltro_account_views_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/account_screens_support.h ${CMAKE_CURRENT_LIST_DIR}/account_screens_support.cpp)
target_link_libraries(veltro_account_views_test_support PUBLIC veltro_auth_test_support)
target_include_directories(veltro_account_views_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}
  ${PROJECT_SOURCE_DIR}/tests/providers)
target_precompile_headers(veltro_account_views_test_support REUSE_FROM veltro_test_support)
add_veltro_test(screens_account_login_test SOURCES account_login_test.cpp LIBS veltro_account_views_test_support)
add_veltro_test(screens_account_organization_test SOURCES account_organization_test.cpp
  LIBS veltro_account_views_test_support)
add_veltro_test(screens_account_enterprise_test SOURCES account_enterprise_test.cpp
  LIBS veltro_account_views_test_support)
add_veltro_test(screens_account_panel_test SOURCES account_panel_test.cpp LIBS veltro_account_views_test_support)
# From a fresh start to the enterprise home, against the development service's own routes.
add_veltro_test(screens_account_dev_service_test SOURCES account_dev_service_test.cpp
  ${PROJECT_SOURCE_DIR}/tools/dev_service/account_routes.cpp ${PROJECT_SOURCE_DIR}/tools/dev_service/enterprise_routes.cpp
  LIBS veltro_account_views_test_support veltro_dev_service_core)
