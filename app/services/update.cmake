# Sources of the update area: the native update feed and download, the Windows hand-over, the
# coordinator, the update checks of the product page, and the release history.
target_sources(veltro_core PRIVATE
  app_update_errors.h app_update_errors.cpp
  app_update_manifest.h app_update_manifest.cpp
  app_update_files.h app_update_files.cpp
  app_update_file_lock.h app_update_file_lock.cpp
  app_update_shared_task.h
  app_update_channel.h app_update_channel.cpp
  app_update_service.h app_update_service.cpp
  app_update_cleanup.h app_update_cleanup.cpp
  app_update_installer.h app_update_installer.cpp
  app_update_coordinator.h app_update_coordinator.cpp
  app_update_notice.h app_update_notice.cpp
  app_update_host.h app_update_host.cpp
  release_history.h release_history.cpp)
