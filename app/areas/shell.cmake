# The application shell: root view, routes, welcome page, window chrome, menus, app bar.
veltro_area(shell
  USES account
  SOURCES
    screens/shell/account_views_bridge.h screens/shell/account_views_bridge.cpp
    screens/shell/app_product.h screens/shell/app_product.cpp
    screens/shell/app_routes.h screens/shell/app_routes.cpp
    screens/shell/app_theme_provider.h screens/shell/app_theme_provider.cpp
    screens/shell/enterprise_welcome_screen.h screens/shell/enterprise_welcome_screen.cpp
    screens/shell/foreground_refresh.h screens/shell/foreground_refresh.cpp
    screens/shell/my_app.h screens/shell/my_app.cpp
    screens/shell/neighbour_screens.h screens/shell/neighbour_screens.cpp
    screens/shell/placeholder_page.h screens/shell/placeholder_page.cpp
    screens/shell/product_home_screen.h screens/shell/product_home_screen.cpp
    screens/shell/shell_routes.h
    widgets/shell/app_update_closing_overlay.h widgets/shell/app_update_closing_overlay.cpp
    widgets/shell/desktop_window_chrome.h widgets/shell/desktop_window_chrome.cpp
    widgets/shell/desktop_window_frame.h widgets/shell/desktop_window_frame.cpp
    widgets/shell/desktop_window_route_observer.h widgets/shell/desktop_window_route_observer.cpp
    widgets/shell/organization_page_elements.h widgets/shell/organization_page_elements.cpp
    widgets/shell/record_scroll_to_top.h widgets/shell/record_scroll_to_top.cpp
    widgets/shell/shell_icons.h widgets/shell/shell_icons.cpp
    widgets/shell/shell_log.h widgets/shell/shell_log.cpp
    widgets/shell/veltro_app_bar.h widgets/shell/veltro_app_bar.cpp
    widgets/shell/windows_business_header.h widgets/shell/windows_business_header.cpp
    widgets/shell/work_business_theme.h widgets/shell/work_business_theme.cpp
    widgets/shell/workspace_scopes.h widgets/shell/workspace_scopes.cpp)
