# AI chat: data model, stream protocol, conversation engine, workflows, screen.
veltro_area(chat
  USES account files shell charts eia
  SOURCES
    models/chat/ai_chat_attachment_rules.h models/chat/ai_chat_attachment_rules.cpp
    models/chat/ai_chat_attachments.h models/chat/ai_chat_attachments.cpp
    models/chat/ai_chat_models.h models/chat/ai_chat_models.cpp
    models/chat/ai_chat_message_action_label.h models/chat/ai_chat_message_action_label.cpp
    models/chat/ai_chat_secondary_kb.h models/chat/ai_chat_secondary_kb.cpp
    models/chat/ai_chat_session.h models/chat/ai_chat_session.cpp
    models/chat/ai_chat_stream.h models/chat/ai_chat_stream.cpp
    models/chat/ai_chat_text.h models/chat/ai_chat_text.cpp
    models/chat/ai_chat_workflow_artifact.h models/chat/ai_chat_workflow_artifact.cpp
    models/chat/ai_chat_workflow_results.h models/chat/ai_chat_workflow_results.cpp
    models/chat/ai_chat_workflow_tracking.h models/chat/ai_chat_workflow_tracking.cpp
    models/chat/ai_chat_workflow_card_text.h models/chat/ai_chat_workflow_card_text.cpp
    models/chat/ai_chat_workflow_hydration.h models/chat/ai_chat_workflow_hydration.cpp
    models/chat/artifact_workflow.h models/chat/artifact_workflow.cpp
    services/chat/chat_api.h services/chat/chat_api.cpp
    services/chat/chat_api_archive_candidates.cpp
    services/chat/chat_api_conversation.cpp
    services/chat/artifact_workflow_api_service.h services/chat/artifact_workflow_api_service.cpp
    controllers/chat/ai_chat_controllers.h controllers/chat/ai_chat_controllers.cpp
    controllers/chat/ai_chat_screen_state.h controllers/chat/ai_chat_screen_state.cpp
    controllers/chat/ai_chat_voice.h controllers/chat/ai_chat_voice.cpp
    controllers/chat/ai_chat_voice_bridge.h controllers/chat/ai_chat_voice_bridge.cpp
    controllers/chat/ai_chat_screen_state_voice.cpp
    controllers/chat/ai_chat_screen_state_workflows.cpp
    controllers/chat/ai_chat_screen_state_attachments.cpp controllers/chat/ai_chat_file_pickers.h
    controllers/chat/ai_chat_message_list_model.h controllers/chat/ai_chat_message_list_model.cpp
    controllers/chat/ai_chat_secondary_kb_actions.h controllers/chat/ai_chat_secondary_kb_actions.cpp
    controllers/chat/ai_chat_screen_state_workflow_actions.cpp
    controllers/chat/ai_chat_workflow_watch.h controllers/chat/ai_chat_workflow_watch.cpp
    controllers/chat/ai_chat_screen_state_workflow_hydration.cpp
    controllers/chat/ai_chat_screen_state_workflow_files.cpp
    controllers/chat/ai_chat_screen_state_workflow_eia.cpp
    controllers/chat/ai_chat_workflow_files.h
    widgets/chat/chat_widgets_log.h widgets/chat/chat_widgets_log.cpp
    widgets/chat/ai_chat_reply_pipeline.h widgets/chat/ai_chat_reply_pipeline.cpp
    widgets/chat/ai_chat_link_opener.h widgets/chat/ai_chat_link_opener.cpp
    widgets/chat/embedded_file_card.h widgets/chat/embedded_file_card.cpp
    widgets/chat/ai_chat_formula_renderer.h widgets/chat/ai_chat_formula_renderer.cpp
    widgets/chat/ai_chat_workflow_card.h widgets/chat/ai_chat_workflow_card.cpp
    widgets/chat/ai_chat_workflow_result_dialog.h widgets/chat/ai_chat_workflow_result_dialog.cpp
    widgets/chat/ai_chat_markdown_view.h widgets/chat/ai_chat_markdown_view.cpp
    widgets/chat/ai_chat_streaming_lines_view.h widgets/chat/ai_chat_streaming_lines_view.cpp
    widgets/chat/ai_chat_answer_sections.h widgets/chat/ai_chat_answer_sections.cpp
    widgets/chat/ai_chat_message_list_view.h widgets/chat/ai_chat_message_list_view.cpp
    widgets/chat/ai_chat_icons.h widgets/chat/ai_chat_icons.cpp
    widgets/chat/ai_attachment_action_suggestions.h widgets/chat/ai_attachment_action_suggestions.cpp
    screens/chat/ai_chat_embedded_files.h screens/chat/ai_chat_embedded_files.cpp
    screens/chat/ai_chat_attachment_queue.h screens/chat/ai_chat_attachment_queue.cpp
    screens/chat/ai_chat_message_item.h screens/chat/ai_chat_message_item.cpp
    screens/chat/ai_chat_secondary_kb_dialogs.h screens/chat/ai_chat_secondary_kb_dialogs.cpp
    screens/chat/ai_chat_composer.h screens/chat/ai_chat_composer.cpp
    screens/chat/ai_chat_file_dialogs.h screens/chat/ai_chat_file_dialogs.cpp
    screens/chat/ai_chat_screen.h screens/chat/ai_chat_screen.cpp
    screens/chat/ai_chat_voice_views.h screens/chat/ai_chat_voice_views.cpp
    screens/chat/ai_chat_workflow_views.h screens/chat/ai_chat_workflow_views.cpp)
