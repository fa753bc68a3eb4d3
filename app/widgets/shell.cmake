# Sources of the shell area: window frame and chrome, menus, bars, headers and brand views.
target_sources(veltro_ui PRIVATE
  shell/shell_log.h shell/shell_log.cpp
  shell/shell_icons.h shell/shell_icons.cpp
  shell/desktop_window_chrome.h shell/desktop_window_chrome.cpp
  shell/desktop_window_route_observer.h shell/desktop_window_route_observer.cpp
  shell/desktop_window_frame.h shell/desktop_window_frame.cpp
  shell/app_menu.h shell/app_menu.cpp
  shell/app_dropdown.h shell/app_dropdown.cpp
  shell/veltro_app_bar.h shell/veltro_app_bar.cpp
  shell/app_inline_search.h shell/app_inline_search.cpp
  shell/record_scroll_to_top.h shell/record_scroll_to_top.cpp
  shell/windows_business_header.h shell/windows_business_header.cpp
  shell/work_business_theme.h shell/work_business_theme.cpp
  shell/organization_views.h shell/organization_views.cpp
  shell/veltro_logo.h shell/veltro_logo.cpp
  shell/workspace_scopes.h shell/workspace_scopes.cpp
  shell/app_update_closing_overlay.h shell/app_update_closing_overlay.cpp
  shell/shell_assets.qrc)
