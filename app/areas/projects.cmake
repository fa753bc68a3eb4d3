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
    # Field capture: the media store and photo metadata, the capture service and its recorder, the
    # capture controls, the item list and the capture screen with its result.
    services/projects/field_media_store.h services/projects/field_media_store.cpp
    utils/projects/field_photo_metadata.h utils/projects/field_photo_metadata.cpp
    services/projects/field_capture_service.h services/projects/field_capture_service.cpp
    services/projects/field_audio_player.h services/projects/field_audio_player.cpp
    screens/projects/field_media_audio.h
    widgets/projects/field_capture_controls.h widgets/projects/field_capture_controls.cpp
    models/projects/field_media_list_model.h models/projects/field_media_list_model.cpp
    screens/projects/field_capture_screen.h screens/projects/field_capture_screen.cpp
    # (end of field capture)
  )
