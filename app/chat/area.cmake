# AI chat: data model, stream protocol, conversation engine, workflows, screen.
veltro_area(chat
  USES account files shell charts eia
  SOURCES
    models/ai_chat_attachment_rules.h models/ai_chat_attachment_rules.cpp
    models/ai_chat_attachments.h models/ai_chat_attachments.cpp
    models/ai_chat_models.h models/ai_chat_models.cpp
    models/ai_chat_message_action_label.h models/ai_chat_message_action_label.cpp
    models/ai_chat_secondary_kb.h models/ai_chat_secondary_kb.cpp
    models/ai_chat_session.h models/ai_chat_session.cpp
    models/ai_chat_stream.h models/ai_chat_stream.cpp
    models/ai_chat_text.h models/ai_chat_text.cpp
    models/ai_chat_workflow_artifact.h models/ai_chat_workflow_artifact.cpp
    models/ai_chat_workflow_results.h models/ai_chat_workflow_results.cpp
    models/ai_chat_workflow_tracking.h models/ai_chat_workflow_tracking.cpp
    models/ai_chat_workflow_card_text.h models/ai_chat_workflow_card_text.cpp
    models/ai_chat_workflow_hydration.h models/ai_chat_workflow_hydration.cpp
    models/artifact_workflow.h models/artifact_workflow.cpp
    services/chat_api.h services/chat_api.cpp
    services/chat_api_archive_candidates.cpp
    services/chat_api_conversation.cpp
    services/artifact_workflow_api_service.h services/artifact_workflow_api_service.cpp
    controllers/ai_chat_controllers.h controllers/ai_chat_controllers.cpp
    controllers/ai_chat_screen_state.h controllers/ai_chat_screen_state.cpp
    controllers/ai_chat_identity.h controllers/ai_chat_voice_state.h
    controllers/ai_chat_attachment_state.h controllers/ai_chat_workflow_state.h
    controllers/ai_chat_branch_state.h controllers/ai_chat_screen_state_branches.cpp
    controllers/ai_chat_turn_state.h controllers/ai_chat_screen_state_turns.cpp
    controllers/ai_chat_inline_edit_state.h controllers/ai_chat_screen_state_inline_edit.cpp
    controllers/ai_chat_action_state.h controllers/ai_chat_screen_state_actions.cpp
    controllers/ai_chat_reply_reading.h
    controllers/ai_chat_voice.h controllers/ai_chat_voice.cpp
    controllers/ai_chat_voice_bridge.h controllers/ai_chat_voice_bridge.cpp
    controllers/ai_chat_screen_state_voice.cpp
    controllers/ai_chat_screen_state_workflows.cpp
    controllers/ai_chat_screen_state_attachments.cpp controllers/ai_chat_file_pickers.h
    controllers/ai_chat_message_list_model.h controllers/ai_chat_message_list_model.cpp
    controllers/ai_chat_secondary_kb_actions.h controllers/ai_chat_secondary_kb_actions.cpp
    controllers/ai_chat_screen_state_workflow_actions.cpp
    controllers/ai_chat_workflow_watch.h controllers/ai_chat_workflow_watch.cpp
    controllers/ai_chat_screen_state_workflow_hydration.cpp
    controllers/ai_chat_screen_state_workflow_files.cpp
    controllers/ai_chat_screen_state_workflow_eia.cpp
    controllers/ai_chat_workflow_files.h
    widgets/chat_widgets_log.h widgets/chat_widgets_log.cpp
    widgets/ai_chat_reply_pipeline.h widgets/ai_chat_reply_pipeline.cpp
    widgets/ai_chat_link_opener.h widgets/ai_chat_link_opener.cpp
    widgets/embedded_file_card.h widgets/embedded_file_card.cpp
    widgets/ai_chat_formula_renderer.h widgets/ai_chat_formula_renderer.cpp
    widgets/ai_chat_workflow_card.h widgets/ai_chat_workflow_card.cpp
    widgets/ai_chat_workflow_result_dialog.h widgets/ai_chat_workflow_result_dialog.cpp
    widgets/ai_chat_markdown_view.h widgets/ai_chat_markdown_view.cpp
    widgets/ai_chat_streaming_lines_view.h widgets/ai_chat_streaming_lines_view.cpp
    widgets/ai_chat_answer_sections.h widgets/ai_chat_answer_sections.cpp
    widgets/ai_chat_message_list_view.h widgets/ai_chat_message_list_view.cpp
    widgets/ai_chat_icons.h widgets/ai_chat_icons.cpp
    widgets/ai_attachment_action_suggestions.h widgets/ai_attachment_action_suggestions.cpp
    screens/ai_chat_embedded_files.h screens/ai_chat_embedded_files.cpp
    screens/ai_chat_attachment_queue.h screens/ai_chat_attachment_queue.cpp
    screens/ai_chat_message_item.h screens/ai_chat_message_item.cpp
    screens/ai_chat_secondary_kb_dialogs.h screens/ai_chat_secondary_kb_dialogs.cpp
    screens/ai_chat_composer.h screens/ai_chat_composer.cpp
    screens/ai_chat_file_dialogs.h screens/ai_chat_file_dialogs.cpp
    screens/ai_chat_screen.h screens/ai_chat_screen.cpp
    screens/ai_chat_voice_views.h screens/ai_chat_voice_views.cpp
    screens/ai_chat_workflow_views.h screens/ai_chat_workflow_views.cpp)
