# Projects, assets and smart creation (project editor and timeline, asset editor, smart create screen
# and its review), and field capture (media store, photo metadata, capture service, controls and
# screen). The business page reaches these pages through `EnterpriseBusinessOpeners`, which the
# workspace fills.
veltro_area(projects
  USES account shell files work records archive business
  SOURCES)
