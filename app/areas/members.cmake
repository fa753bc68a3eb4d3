# Members: organization, messaging, presence and calls; enterprise configuration and people.
veltro_area(members
  USES account
  SOURCES
    models/members/member_message_models.h models/members/member_message_models.cpp
    models/members/enterprise_configuration.h models/members/enterprise_configuration.cpp
    utils/members/configuration_readers.h utils/members/configuration_readers.cpp
    utils/members/people_tree.h utils/members/people_tree.cpp
    services/members/member_message_service.h services/members/member_message_service.cpp
    services/members/member_native_proof_signer.h services/members/member_native_proof_signer.cpp
    controllers/members/member_messages_controller.h controllers/members/member_messages_controller.cpp
    controllers/members/member_call_media.h
    controllers/members/member_call_controller.h controllers/members/member_call_controller.cpp
    controllers/members/member_call_ringtone.h controllers/members/member_call_ringtone.cpp
    controllers/members/member_call_signalling_media.h controllers/members/member_call_signalling_media.cpp
    controllers/members/enterprise_configuration_editor.h controllers/members/enterprise_configuration_editor.cpp
    services/members/enterprise_configuration_service.h services/members/enterprise_configuration_service.cpp
    services/members/enterprise_workspace_setup_client.h services/members/enterprise_workspace_setup_client.cpp
    services/members/member_presence_service.h services/members/member_presence_service.cpp
    services/members/member_call_service.h services/members/member_call_service.cpp
    models/members/member_lifecycle.h
    models/members/member_row_fields.h models/members/member_row_fields.cpp
    widgets/members/member_icons.h widgets/members/member_icons.cpp
    widgets/members/webrtc_member_call_media.h widgets/members/webrtc_member_call_media.cpp
    widgets/members/member_avatar.h widgets/members/member_avatar.cpp
    widgets/members/member_presence_views.h widgets/members/member_presence_views.cpp
    widgets/members/member_profile_card.h widgets/members/member_profile_card.cpp
    widgets/members/member_chat_bubble.h widgets/members/member_chat_bubble.cpp
    widgets/members/member_chat_views.h widgets/members/member_chat_views.cpp
    screens/members/member_screen_services.h
    screens/members/member_messages_screen.h screens/members/member_messages_screen.cpp
    screens/members/member_messages_root.h screens/members/member_messages_root.cpp
    screens/members/member_messages_shell.h screens/members/member_messages_shell.cpp
    screens/members/member_call_screen.h screens/members/member_call_screen.cpp
    screens/members/member_call_host.h screens/members/member_call_host.cpp
    screens/members/member_call_audio_player.h
    screens/members/member_pickers.h screens/members/member_pickers.cpp
    widgets/members/configuration_form_controls.h widgets/members/configuration_form_controls.cpp
    widgets/members/configuration_editor_dialog.h widgets/members/configuration_editor_dialog.cpp
    widgets/members/configuration_section_makers.h widgets/members/configuration_section_makers.cpp
    widgets/members/configuration_people_editors.h widgets/members/configuration_people_editors.cpp
    widgets/members/enterprise_people_panel.h widgets/members/enterprise_people_panel.cpp
    widgets/members/management_views.h widgets/members/management_views.cpp
    widgets/members/responsibility_browser.h widgets/members/responsibility_browser.cpp
    screens/members/enterprise_configuration_screen.h screens/members/enterprise_configuration_screen.cpp
    screens/members/work_organization_screen.h screens/members/work_organization_screen.cpp
    screens/members/organization_dialogs.h screens/members/organization_dialogs.cpp
    screens/members/enterprise_organization_screen.h screens/members/enterprise_organization_screen.cpp)
