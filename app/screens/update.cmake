# Sources of the update area: the settings page, the release history page and notes, the update
# host around the product page with its status line and dialogs, and the shell's entry points.
set(VELTRO_DEVELOPER_NAME "澄溪环保科技有限公司" CACHE STRING "Developing company shown in the about dialog")
target_sources(veltro_ui PRIVATE
  update/update_icons.h update/update_icons.cpp
  update/release_notes_view.h update/release_notes_view.cpp
  update/release_history_screen.h update/release_history_screen.cpp
  update/app_update_dialogs.h update/app_update_dialogs.cpp
  update/product_update_host.h update/product_update_host.cpp
  update/settings_screen.h update/settings_screen.cpp
  update/app_update_shell.h update/app_update_shell.cpp
  update/update_assets.qrc)
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/update/settings_screen.cpp TARGET_DIRECTORY veltro_ui APPEND PROPERTY
  COMPILE_DEFINITIONS "VELTRO_DEVELOPER_NAME=\"${VELTRO_DEVELOPER_NAME}\"")
