# The application shell: root view, routes, welcome page, window chrome, menus, app bar.
veltro_area(shell
  USES account
  SOURCES
    screens/account_views_bridge.h screens/account_views_bridge.cpp
    screens/app_product.h screens/app_product.cpp
    screens/app_routes.h screens/app_routes.cpp
    screens/app_theme_provider.h screens/app_theme_provider.cpp
    screens/enterprise_welcome_screen.h screens/enterprise_welcome_screen.cpp
    screens/foreground_refresh.h screens/foreground_refresh.cpp
    screens/my_app.h screens/my_app.cpp
    screens/neighbour_screens.h screens/neighbour_screens.cpp
    screens/placeholder_page.h screens/placeholder_page.cpp
    screens/product_home_screen.h screens/product_home_screen.cpp
    screens/session_return.h screens/session_return.cpp
    screens/shell_routes.h
    widgets/app_update_closing_overlay.h widgets/app_update_closing_overlay.cpp
    widgets/desktop_window_chrome.h widgets/desktop_window_chrome.cpp
    widgets/desktop_window_frame.h widgets/desktop_window_frame.cpp
    widgets/desktop_window_route_observer.h widgets/desktop_window_route_observer.cpp
    widgets/organization_page_elements.h widgets/organization_page_elements.cpp
    widgets/record_scroll_to_top.h widgets/record_scroll_to_top.cpp
    widgets/shell_icons.h widgets/shell_icons.cpp
    widgets/shell_log.h widgets/shell_log.cpp
    widgets/veltro_app_bar.h widgets/veltro_app_bar.cpp
    widgets/windows_business_header.h widgets/windows_business_header.cpp
    widgets/work_business_theme.h widgets/work_business_theme.cpp
    widgets/workspace_scopes.h widgets/workspace_scopes.cpp)
