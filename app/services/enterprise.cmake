# Sources of the enterprise area.
target_sources(veltro_core PRIVATE
  enterprise_configuration_service.h enterprise_configuration_service.cpp)
