# Projects, assets and smart creation (project editor and timeline, asset editor, smart create screen
# and its review), and field capture (media store, photo metadata, capture service, controls and
# screen). The business page reaches these pages through `EnterpriseBusinessOpeners`, which the
# workspace fills.
veltro_area(projects
  USES account shell files work records archive business
  SOURCES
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
