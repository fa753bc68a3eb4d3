# The enterprise workspace: its services and identity guard, the shell and home tabs, the employee
# workbench. Declared after every other area and may use all of them; nothing includes it, the
# composition root wires it.
veltro_area(workspace
  USES api account shell update members files archive monitoring charts eia chat work devices records
       business expert inspection rules projects
  SOURCES)
