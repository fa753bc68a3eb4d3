# Sources of the account area: sign-in and recovery dialogs, the account panel, the organization
# gate and menu, the enterprise product gate and the enterprise home entry.
target_sources(veltro_ui PRIVATE
  account/account_screens_log.h account/account_screens_log.cpp
  account/login_dialog.h account/login_dialog.cpp
  account/find_account_dialog.h account/find_account_dialog.cpp
  account/account_panel.h account/account_panel.cpp
  account/organization_views.h account/organization_views.cpp
  account/organization_workspace_gate.h account/organization_workspace_gate.cpp
  account/organization_workspace_menu.h account/organization_workspace_menu.cpp
  account/enterprise_product_gate.h account/enterprise_product_gate.cpp
  account/connected_enterprise_home_screen.h account/connected_enterprise_home_screen.cpp)
