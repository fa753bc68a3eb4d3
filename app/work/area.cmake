# Enterprise work service and workbench model: the enterprise workflow endpoint, the cached and
# persisted workbench, the workflow actions, and the workbench, case and routine task views.
# Work session service: the AI work agent's client with its event stream, verified outputs and
# review results, the business messages, the report result and the delivery hand-off.
veltro_area(work
  USES account members files chat archive shell monitoring
  SOURCES
    models/enterprise_case.h models/enterprise_case.cpp
    models/enterprise_routine_task.h models/enterprise_routine_task.cpp
    models/enterprise_rows.h models/enterprise_rows.cpp
    models/request_id_keeper.h models/request_id_keeper.cpp
    models/enterprise_workbench.h models/enterprise_workbench.cpp
    models/work_business_messages.h models/work_business_messages.cpp
    models/work_delivery_request.h models/work_delivery_request.cpp
    models/work_report_result.h models/work_report_result.cpp
    services/enterprise_work_exception.h
    services/enterprise_work_neighbours.h
    services/enterprise_work_service.h services/enterprise_work_service.cpp
    services/enterprise_work_service_actions.cpp
    services/enterprise_work_service_workbench.cpp
    services/work_log.h services/work_log.cpp
    services/work_event_stream.h services/work_event_stream.cpp services/work_event_decoder.cpp
    services/work_session_errors.h
    services/work_session_internal.h
    services/work_session_outputs.cpp
    services/work_session_service.h services/work_session_service.cpp
    screens/enterprise_conversations_screen.h screens/enterprise_conversations_screen.cpp
    models/dialogue_question.h models/dialogue_question.cpp
    controllers/history_archive_selection.h controllers/history_archive_selection.cpp
    models/dialogue_input.h models/dialogue_input.cpp
    models/dialogue_sidebar_rows.h models/dialogue_sidebar_rows.cpp
    government_import.h
    widgets/dialogue_question_card.h widgets/dialogue_question_card.cpp
    widgets/dialogue_input_queue.h widgets/dialogue_input_queue.cpp
    widgets/history_icons.h widgets/history_icons.cpp
    widgets/compact_history_toolbar.h widgets/compact_history_toolbar.cpp
    widgets/chat_history_archive_list.h widgets/chat_history_archive_list.cpp
    widgets/unified_dialogue_sidebar.h widgets/unified_dialogue_sidebar.cpp
    screens/ai_chat_host_page.h screens/ai_chat_host_page.cpp
    models/work_session_display.h models/work_session_display.cpp
    controllers/work_session_screen_state.h controllers/work_session_screen_state.cpp
    controllers/work_session_screen_loading.cpp
    controllers/work_history_state.h controllers/work_history_state.cpp
    controllers/work_output_state.h controllers/work_output_state.cpp
    controllers/work_material_state.h controllers/work_material_state.cpp
    controllers/work_approval_state.h controllers/work_approval_state.cpp
    controllers/work_workflow_state.h controllers/work_workflow_state.cpp
    controllers/work_scope_capture.h
    controllers/work_composer_state.h controllers/work_composer_state.cpp
    controllers/work_connection_state.h controllers/work_connection_state.cpp
    widgets/work_session_lists.h widgets/work_session_lists.cpp
    widgets/work_output_preview.h widgets/work_output_preview.cpp
    widgets/work_bound_components.h widgets/work_bound_components.cpp
    widgets/work_workflow_panel.h widgets/work_workflow_panel.cpp
    screens/work_session_screen.h screens/work_session_screen.cpp
    services/ai_facility_automatic_records_repository.h services/ai_facility_automatic_records_repository.cpp)
