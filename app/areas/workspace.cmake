# The enterprise workspace: its services and identity guard, the shell and home tabs, the employee
# workbench. Declared after every other area and may use all of them; nothing includes it, the
# composition root wires it.
veltro_area(workspace
  USES api account shell update members files archive monitoring charts eia chat work devices records
       business expert inspection rules projects
  SOURCES
    screens/workspace/enterprise_home_screen.h screens/workspace/enterprise_home_screen.cpp
    screens/workspace/enterprise_workspace.h screens/workspace/enterprise_workspace.cpp
    screens/workspace/enterprise_workspace_callbacks.cpp
    screens/workspace/enterprise_workspace_shell.h screens/workspace/enterprise_workspace_shell.cpp
    screens/workspace/workspace_log.h screens/workspace/workspace_log.cpp
    screens/workspace/workspace_views.h screens/workspace/workspace_views.cpp
    # The employee workbench ("我的工作"): its state and row builders, the daily report, the page.
    controllers/workspace/employee_workbench_state.h controllers/workspace/employee_workbench_state.cpp
    controllers/workspace/employee_workbench_rows.h controllers/workspace/employee_workbench_rows.cpp
    controllers/workspace/employee_workbench_tiles.h controllers/workspace/employee_workbench_tiles.cpp
    controllers/workspace/team_board_rows.h controllers/workspace/team_board_rows.cpp
    utils/workspace/enterprise_today_report_html.h utils/workspace/enterprise_today_report_html.cpp
    screens/workspace/enterprise_today_report_screen.h screens/workspace/enterprise_today_report_screen.cpp
    screens/workspace/enterprise_employee_workbench.h screens/workspace/enterprise_employee_workbench.cpp
    screens/workspace/enterprise_board_workspace.h screens/workspace/enterprise_board_workspace.cpp
    # End of the employee workbench.
  )
