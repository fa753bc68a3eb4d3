# Record model and record documents: the record vocabulary and its form functions, daily business
# objects and picker labels, record document rows and HTML, generated operating-record documents,
# the record kinds, business time of records and the print layout; the record field form's state,
# the operation report repository with its delivery and HTML sharing, and the result-delivery client. Also the business-row helpers
# that the record documents and the business views share (records/models/enterprise_business_rows).
veltro_area(records
  USES work
  SOURCES
    models/enterprise_business_rows.h models/enterprise_business_rows.cpp
    models/enterprise_daily_objects.h models/enterprise_daily_objects.cpp
    models/enterprise_evidence_capture.h
    models/enterprise_form_values.h models/enterprise_form_values.cpp
    models/enterprise_record_kind.h models/enterprise_record_kind.cpp
    models/record_business_time.h models/record_business_time.cpp
    services/operation_record_print_layout425.h services/operation_record_print_layout425.cpp
    enterprise_record_html.h enterprise_record_html.cpp
    controllers/enterprise_record_fields_state.h controllers/enterprise_record_fields_state.cpp
    controllers/record_browser_state.h controllers/record_browser_state.cpp
    controllers/operation_delivery_state.h controllers/operation_delivery_state.cpp
    controllers/operation_reports_state.h controllers/operation_reports_state.cpp
    controllers/period_records_state.h controllers/period_records_state.cpp
    controllers/enterprise_record_screen_state.h controllers/enterprise_record_screen_state.cpp
    controllers/enterprise_record_reading.h
    controllers/enterprise_record_details.h controllers/enterprise_record_details.cpp
    controllers/enterprise_record_drafts.h controllers/enterprise_record_drafts.cpp
    controllers/enterprise_record_choice.h controllers/enterprise_record_choice.cpp
    controllers/enterprise_record_routine.h controllers/enterprise_record_routine.cpp
    controllers/enterprise_record_evidence.h controllers/enterprise_record_evidence.cpp
    controllers/enterprise_record_automatic_link.h controllers/enterprise_record_automatic_link.cpp
    controllers/enterprise_record_revisions.h controllers/enterprise_record_revisions.cpp
    controllers/enterprise_record_context.h controllers/enterprise_record_context.cpp
    controllers/enterprise_record_document.h controllers/enterprise_record_document.cpp
    services/government_workspace_client.h services/government_workspace_client.cpp
    services/enterprise_operation_reports420_repository.h services/enterprise_operation_reports420_repository.cpp
    widgets/government_report_html.h widgets/government_report_html.cpp)
