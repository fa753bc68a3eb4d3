# The enterprise workspace: its services and identity guard, the shell and home tabs, the employee
# workbench. Declared after every other area and may use all of them; nothing includes it, the
# composition root wires it.
veltro_area(workspace
  USES api account shell update members files archive monitoring charts eia chat work devices records
       business expert inspection rules projects
  SOURCES
    screens/enterprise_home_screen.h screens/enterprise_home_screen.cpp
    screens/enterprise_workspace.h screens/enterprise_workspace.cpp
    screens/enterprise_workspace_callbacks.cpp
    screens/enterprise_workspace_shell.h screens/enterprise_workspace_shell.cpp
    screens/workspace_log.h screens/workspace_log.cpp
    screens/workspace_views.h screens/workspace_views.cpp
    # The employee workbench ("我的工作"): its state and row builders, the daily report, the page.
    controllers/employee_workbench_state.h controllers/employee_workbench_state.cpp
    controllers/employee_workbench_rows.h controllers/employee_workbench_rows.cpp
    controllers/employee_workbench_tiles.h controllers/employee_workbench_tiles.cpp
    controllers/team_board_rows.h controllers/team_board_rows.cpp
    enterprise_today_report_html.h enterprise_today_report_html.cpp
    screens/enterprise_today_report_screen.h screens/enterprise_today_report_screen.cpp
    screens/enterprise_employee_workbench.h screens/enterprise_employee_workbench.cpp
    screens/enterprise_board_workspace.h screens/enterprise_board_workspace.cpp
    # End of the employee workbench.
  )
