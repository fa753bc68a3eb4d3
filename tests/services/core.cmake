# Tests of the API client core and its failure family.
add_veltro_test(services_api_service_test SOURCES api_service_test.cpp)
add_veltro_test(services_api_exception_test SOURCES api_exception_test.cpp)
