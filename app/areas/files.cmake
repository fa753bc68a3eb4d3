# File data layer, transfers and uploads; file browsing and preview.
veltro_area(files
  SOURCES
    models/files/picked_file.h models/files/picked_file.cpp
    services/files/files_api.h services/files/files_api.cpp
    services/files/files_api_uploads.cpp
    services/files/download_transfer_service.h services/files/download_transfer_service.cpp
    services/files/file_metadata_cache.h services/files/file_metadata_cache.cpp
    services/files/file_service.h services/files/file_service.cpp
    providers/files/upload_provider.h providers/files/upload_provider.cpp)
