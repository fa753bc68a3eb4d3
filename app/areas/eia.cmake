# EIA review, recharge, external authorizations and read-once.
veltro_area(eia
  USES files
  SOURCES
    models/eia/external_authorization.h models/eia/external_authorization.cpp
    services/eia/api_service_archive.cpp)
