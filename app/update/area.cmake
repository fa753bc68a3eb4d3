# Self-update, release history and the settings page.
set(VELTRO_DEVELOPER_NAME "澄溪环保科技有限公司" CACHE STRING "Developing company shown in the about dialog")
veltro_area(update
  USES account shell
  SOURCES
    services/app_update_channel.h services/app_update_channel.cpp
    services/app_update_cleanup.h services/app_update_cleanup.cpp
    services/app_update_coordinator.h services/app_update_coordinator.cpp
    services/app_update_errors.h services/app_update_errors.cpp
    services/app_update_file_lock.h services/app_update_file_lock.cpp
    services/app_update_files.h services/app_update_files.cpp
    services/app_update_host.h services/app_update_host.cpp
    services/app_update_installer.h services/app_update_installer.cpp
    services/app_update_manifest.h services/app_update_manifest.cpp
    services/app_update_notice.h services/app_update_notice.cpp
    services/app_update_service.h services/app_update_service.cpp
    services/app_update_status.h services/app_update_status.cpp
    services/release_history.h services/release_history.cpp
    screens/app_update_dialogs.h screens/app_update_dialogs.cpp
    screens/app_update_shell.h screens/app_update_shell.cpp
    screens/product_update_host.h screens/product_update_host.cpp
    screens/release_history_screen.h screens/release_history_screen.cpp
    screens/release_list_model.h screens/release_list_model.cpp
    screens/release_notes_view.h screens/release_notes_view.cpp
    screens/settings_screen.h screens/settings_screen.cpp
    screens/update_assets.qrc
    screens/update_icons.h screens/update_icons.cpp)
set_property(SOURCE ${PROJECT_SOURCE_DIR}/app/update/screens/settings_screen.cpp TARGET_DIRECTORY veltro_ui APPEND PROPERTY
  COMPILE_DEFINITIONS "VELTRO_DEVELOPER_NAME=\"${VELTRO_DEVELOPER_NAME}\"")
