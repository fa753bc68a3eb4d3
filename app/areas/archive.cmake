# The environmental archive: its overview, search and archive workspace.
veltro_area(archive
  USES files
  SOURCES
    models/archive/evidence_locator.h models/archive/evidence_locator.cpp
    models/archive/environmental_archive_models.h models/archive/environmental_archive_models.cpp
    services/archive/archive_api.h services/archive/archive_api.cpp
    services/archive/archive_file_service.h services/archive/archive_file_service.cpp
    services/archive/archive_repository_rules.h services/archive/archive_repository_rules.cpp)
