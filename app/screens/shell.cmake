# Sources of the shell area: entry support, root view, routes, home and welcome pages.
target_sources(veltro_ui PRIVATE
  shell/app_product.h shell/app_product.cpp
  shell/app_theme_provider.h shell/app_theme_provider.cpp
  shell/app_state_tree.h shell/app_state_tree.cpp
  shell/foreground_refresh.h shell/foreground_refresh.cpp
  shell/session_binding.h shell/session_binding.cpp
  shell/placeholder_page.h shell/placeholder_page.cpp
  shell/neighbour_screens.h shell/neighbour_screens.cpp
  shell/account_views_bridge.h shell/account_views_bridge.cpp
  shell/enterprise_welcome_screen.h shell/enterprise_welcome_screen.cpp
  shell/product_home_screen.h shell/product_home_screen.cpp
  shell/app_routes.h shell/app_routes.cpp
  shell/my_app.h shell/my_app.cpp)
