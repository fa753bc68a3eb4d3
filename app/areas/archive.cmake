# The environmental archive: its overview, search and archive workspace.
veltro_area(archive
  USES files
  SOURCES
    services/archive/archive_api.h services/archive/archive_api.cpp)
