# Enterprise work service and workbench model: the enterprise workflow endpoint, the cached and
# persisted workbench, the workflow actions, and the workbench, case and routine task views.
# Work session service: the AI work agent's client with its event stream, verified outputs and
# review results, the business messages, the report result and the delivery hand-off.
veltro_area(work
  USES account members files chat archive shell monitoring
  SOURCES
    models/work/enterprise_case.h models/work/enterprise_case.cpp
    models/work/enterprise_routine_task.h models/work/enterprise_routine_task.cpp
    models/work/enterprise_rows.h models/work/enterprise_rows.cpp
    models/work/enterprise_workbench.h models/work/enterprise_workbench.cpp
    models/work/work_business_messages.h models/work/work_business_messages.cpp
    models/work/work_delivery_request.h models/work/work_delivery_request.cpp
    models/work/work_report_result.h models/work/work_report_result.cpp
    services/work/enterprise_work_exception.h
    services/work/enterprise_work_neighbours.h
    services/work/enterprise_work_service.h services/work/enterprise_work_service.cpp
    services/work/enterprise_work_service_actions.cpp
    services/work/enterprise_work_service_workbench.cpp
    services/work/work_log.h services/work/work_log.cpp
    services/work/work_event_stream.h services/work/work_event_stream.cpp services/work/work_event_decoder.cpp
    services/work/work_session_errors.h
    services/work/work_session_internal.h
    services/work/work_session_outputs.cpp
    services/work/work_session_service.h services/work/work_session_service.cpp
    screens/work/enterprise_conversations_screen.h screens/work/enterprise_conversations_screen.cpp
    models/work/dialogue_question.h models/work/dialogue_question.cpp
    controllers/work/history_archive_selection.h controllers/work/history_archive_selection.cpp
    models/work/dialogue_input.h models/work/dialogue_input.cpp
    models/work/dialogue_sidebar_rows.h models/work/dialogue_sidebar_rows.cpp
    utils/work/government_import.h
    widgets/work/dialogue_question_card.h widgets/work/dialogue_question_card.cpp
    widgets/work/dialogue_input_queue.h widgets/work/dialogue_input_queue.cpp
    widgets/work/history_icons.h widgets/work/history_icons.cpp
    widgets/work/compact_history_toolbar.h widgets/work/compact_history_toolbar.cpp
    widgets/work/chat_history_archive_list.h widgets/work/chat_history_archive_list.cpp
    widgets/work/unified_dialogue_sidebar.h widgets/work/unified_dialogue_sidebar.cpp
    screens/work/ai_chat_host_page.h screens/work/ai_chat_host_page.cpp
    models/work/work_session_display.h models/work/work_session_display.cpp
    controllers/work/work_session_screen_state.h controllers/work/work_session_screen_state.cpp
    controllers/work/work_session_screen_loading.cpp
    controllers/work/work_session_screen_sending.cpp
    controllers/work/work_session_screen_actions.cpp
    widgets/work/work_session_lists.h widgets/work/work_session_lists.cpp
    widgets/work/work_output_preview.h widgets/work/work_output_preview.cpp
    widgets/work/work_bound_components.h widgets/work/work_bound_components.cpp
    widgets/work/work_workflow_panel.h widgets/work/work_workflow_panel.cpp
    screens/work/work_session_screen.h screens/work/work_session_screen.cpp
    services/work/ai_facility_automatic_records_repository.h services/work/ai_facility_automatic_records_repository.cpp)
