# Projects, assets and smart creation (project editor and timeline, asset editor, smart create screen
# and its review), and field capture (media store, photo metadata, capture service, controls and
# screen). The business page reaches these pages through `EnterpriseBusinessOpeners`, which the
# workspace fills.
veltro_area(projects
  USES account shell files work records archive business
  SOURCES
    # Projects, assets and smart creation.
    models/project_rows.h models/project_rows.cpp
    models/project_inputs.h models/project_inputs.cpp
    widgets/project_widgets.h widgets/project_widgets.cpp
    widgets/project_timeline.h widgets/project_timeline.cpp
    screens/project_editor_screen.h screens/project_editor_screen.cpp
    screens/asset_editor_screen.h screens/asset_editor_screen.cpp
    widgets/smart_create_review.h widgets/smart_create_review.cpp
    controllers/smart_create_state.h controllers/smart_create_state.cpp
    screens/smart_create_screen.h screens/smart_create_screen.cpp
    screens/project_openers.h screens/project_openers.cpp
    # End of projects, assets and smart creation.
    # Field capture: the media store and photo metadata, the capture service and its recorder, the
    # capture controls, the item list and the capture screen with its result.
    services/field_media_store.h services/field_media_store.cpp
    field_photo_metadata.h field_photo_metadata.cpp
    services/field_capture_service.h services/field_capture_service.cpp
    services/field_audio_player.h services/field_audio_player.cpp
    screens/field_media_audio.h screens/field_media_audio.cpp
    widgets/field_capture_controls.h widgets/field_capture_controls.cpp
    models/field_media_list_model.h models/field_media_list_model.cpp
    screens/field_capture_screen.h screens/field_capture_screen.cpp
    # (end of field capture)
  OWNS
    screens/field_media_audio_qt.cpp)
# The field capture's recorder and player, on Qt Multimedia in a library loaded when first used, the
# same way as the call ring's player (field_media_audio.cpp).
if(TARGET Qt6::Multimedia)
  add_library(veltro_field_audio SHARED ${CMAKE_CURRENT_LIST_DIR}/screens/field_media_audio_qt.cpp)
  target_link_libraries(veltro_field_audio PRIVATE veltro_core Qt6::Multimedia)
  add_dependencies(veltro_ui veltro_field_audio)
endif()
