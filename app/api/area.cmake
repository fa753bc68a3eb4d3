# The client core of the service API: base address, client headers, envelope, failure family.
veltro_area(api
  SOURCES
    api_endpoint_support.h api_endpoint_support.cpp
    api_argument_error.h
    api_exception.h api_exception.cpp
    api_service.h api_service.cpp
    api_type_error.h)
