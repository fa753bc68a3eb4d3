# File, upload, workflow, device, archive and knowledge-base endpoints of ApiService, and the
# file service hooks they use.
target_sources(veltro_core PRIVATE
  api_argument_error.h api_service_files_internal.h
  api_service_files.cpp api_service_uploads.cpp api_service_workflows.cpp
  api_service_devices.cpp api_service_archive.cpp api_service_archive_candidates.cpp
  file_service.h file_service.cpp)
