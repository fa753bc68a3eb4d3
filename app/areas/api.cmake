# The client core of the service API: base address, client headers, envelope, failure family.
veltro_area(api
  SOURCES
    services/api/api_endpoint_support.h services/api/api_endpoint_support.cpp
    services/api/api_argument_error.h
    services/api/api_exception.h services/api/api_exception.cpp
    services/api/api_service.h services/api/api_service.cpp
    services/api/api_type_error.h)
