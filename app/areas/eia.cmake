# EIA review, recharge, external authorizations and read-once.
veltro_area(eia
  USES files
  SOURCES
    models/eia/external_authorization.h models/eia/external_authorization.cpp
    models/eia/eia_review_links.h models/eia/eia_review_links.cpp
    services/eia/eia_api.h services/eia/eia_api.cpp)
