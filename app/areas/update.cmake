# Self-update, release history and the settings page.
set(VELTRO_DEVELOPER_NAME "澄溪环保科技有限公司" CACHE STRING "Developing company shown in the about dialog")
veltro_area(update
  USES account shell
  SOURCES
    services/update/app_update_channel.h services/update/app_update_channel.cpp
    services/update/app_update_cleanup.h services/update/app_update_cleanup.cpp
    services/update/app_update_coordinator.h services/update/app_update_coordinator.cpp
    services/update/app_update_errors.h services/update/app_update_errors.cpp
    services/update/app_update_file_lock.h services/update/app_update_file_lock.cpp
    services/update/app_update_files.h services/update/app_update_files.cpp
    services/update/app_update_host.h services/update/app_update_host.cpp
    services/update/app_update_installer.h services/update/app_update_installer.cpp
    services/update/app_update_manifest.h services/update/app_update_manifest.cpp
    services/update/app_update_notice.h services/update/app_update_notice.cpp
    services/update/app_update_service.h services/update/app_update_service.cpp
    services/update/app_update_status.h services/update/app_update_status.cpp
    services/update/release_history.h services/update/release_history.cpp
    screens/update/app_update_dialogs.h screens/update/app_update_dialogs.cpp
    screens/update/app_update_shell.h screens/update/app_update_shell.cpp
    screens/update/product_update_host.h screens/update/product_update_host.cpp
    screens/update/release_history_screen.h screens/update/release_history_screen.cpp
    screens/update/release_list_model.h screens/update/release_list_model.cpp
    screens/update/release_notes_view.h screens/update/release_notes_view.cpp
    screens/update/settings_screen.h screens/update/settings_screen.cpp
    screens/update/update_assets.qrc
    screens/update/update_icons.h screens/update/update_icons.cpp)
set_property(SOURCE ${PROJECT_SOURCE_DIR}/app/screens/update/settings_screen.cpp TARGET_DIRECTORY veltro_ui APPEND PROPERTY
  COMPILE_DEFINITIONS "VELTRO_DEVELOPER_NAME=\"${VELTRO_DEVELOPER_NAME}\"")
