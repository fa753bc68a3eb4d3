# Members: organization, messaging, presence and calls; enterprise configuration and people.
veltro_area(members
  USES account
  SOURCES
    models/member_message_models.h models/member_message_models.cpp
    models/enterprise_configuration.h models/enterprise_configuration.cpp
    utils/configuration_readers.h utils/configuration_readers.cpp
    utils/people_tree.h utils/people_tree.cpp
    services/member_message_service.h services/member_message_service.cpp
    services/member_native_proof_signer.h services/member_native_proof_signer.cpp
    controllers/member_messages_controller.h controllers/member_messages_controller.cpp
    controllers/member_call_media.h
    controllers/member_call_controller.h controllers/member_call_controller.cpp
    controllers/member_call_ringtone.h controllers/member_call_ringtone.cpp
    controllers/member_call_signalling_media.h controllers/member_call_signalling_media.cpp
    controllers/enterprise_configuration_editor.h controllers/enterprise_configuration_editor.cpp
    services/enterprise_configuration_service.h services/enterprise_configuration_service.cpp
    services/enterprise_workspace_setup_client.h services/enterprise_workspace_setup_client.cpp
    services/member_presence_service.h services/member_presence_service.cpp
    services/member_call_service.h services/member_call_service.cpp
    models/member_lifecycle.h
    models/member_row_fields.h models/member_row_fields.cpp
    widgets/member_icons.h widgets/member_icons.cpp
    widgets/webrtc_member_call_media.h widgets/webrtc_member_call_media.cpp
    widgets/member_avatar.h widgets/member_avatar.cpp
    widgets/member_presence_views.h widgets/member_presence_views.cpp
    widgets/member_profile_card.h widgets/member_profile_card.cpp
    widgets/member_chat_bubble.h widgets/member_chat_bubble.cpp
    widgets/member_chat_views.h widgets/member_chat_views.cpp
    screens/member_screen_services.h
    screens/member_messages_screen.h screens/member_messages_screen.cpp
    screens/member_messages_root.h screens/member_messages_root.cpp
    screens/member_messages_shell.h screens/member_messages_shell.cpp
    screens/member_call_screen.h screens/member_call_screen.cpp
    screens/member_call_host.h screens/member_call_host.cpp
    screens/member_call_audio_player.h screens/member_call_audio_player.cpp
    screens/member_pickers.h screens/member_pickers.cpp
    widgets/configuration_form_controls.h widgets/configuration_form_controls.cpp
    widgets/configuration_editor_dialog.h widgets/configuration_editor_dialog.cpp
    widgets/configuration_section_makers.h widgets/configuration_section_makers.cpp
    widgets/configuration_people_editors.h widgets/configuration_people_editors.cpp
    widgets/enterprise_people_panel.h widgets/enterprise_people_panel.cpp
    widgets/management_views.h widgets/management_views.cpp
    widgets/responsibility_browser.h widgets/responsibility_browser.cpp
    screens/enterprise_configuration_screen.h screens/enterprise_configuration_screen.cpp
    screens/work_organization_screen.h screens/work_organization_screen.cpp
    screens/organization_dialogs.h screens/organization_dialogs.cpp
    screens/enterprise_organization_screen.h screens/enterprise_organization_screen.cpp
  OWNS
    screens/member_call_audio_player_qt.cpp)
# The call ring's player: on Qt Multimedia in a library of its own that the UI loads on the first
# ring (member_call_audio_player.cpp), so that a start loads no multimedia library and the rest of
# the UI builds the same with or without it.
if(TARGET Qt6::Multimedia)
  add_library(veltro_call_audio SHARED ${CMAKE_CURRENT_LIST_DIR}/screens/member_call_audio_player_qt.cpp)
  target_link_libraries(veltro_call_audio PRIVATE veltro_core Qt6::Multimedia)
  add_dependencies(veltro_ui veltro_call_audio)
endif()
