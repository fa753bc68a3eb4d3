# The activity registry and the hooks the account state calls.
target_sources(veltro_core PRIVATE
  app_update_activity.h app_update_activity.cpp
  file_metadata_cache.h file_metadata_cache.cpp
  download_transfer_service.h download_transfer_service.cpp
  member_presence_service.h member_presence_service.cpp)
