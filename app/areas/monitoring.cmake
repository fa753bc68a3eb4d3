# AI devices, HJ 212 monitoring, facility dashboards and maps.
veltro_area(monitoring
  SOURCES
    models/monitoring/hj212_model_type.h models/monitoring/hj212_model_type.cpp
    services/monitoring/monitoring_api.h services/monitoring/monitoring_api.cpp)
