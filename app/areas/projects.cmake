# Projects, assets and smart creation (project editor and timeline, asset editor, smart create screen
# and its review), and field capture (media store, photo metadata, capture service, controls and
# screen). The business page reaches these pages through `EnterpriseBusinessOpeners`, which the
# workspace fills.
veltro_area(projects
  USES account shell files work records archive business
  SOURCES
    # Projects, assets and smart creation.
    models/projects/project_rows.h models/projects/project_rows.cpp
    models/projects/project_inputs.h models/projects/project_inputs.cpp
    widgets/projects/project_widgets.h widgets/projects/project_widgets.cpp
    widgets/projects/project_timeline.h widgets/projects/project_timeline.cpp
    screens/projects/project_editor_screen.h screens/projects/project_editor_screen.cpp
    screens/projects/asset_editor_screen.h screens/projects/asset_editor_screen.cpp
    widgets/projects/smart_create_review.h widgets/projects/smart_create_review.cpp
    screens/projects/smart_create_state.h screens/projects/smart_create_state.cpp
    screens/projects/smart_create_screen.h screens/projects/smart_create_screen.cpp
    screens/projects/project_openers.h screens/projects/project_openers.cpp
    # End of projects, assets and smart creation.
  )
