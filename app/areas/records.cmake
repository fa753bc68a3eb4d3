# Record model and record documents: the record vocabulary and its form functions, daily business
# objects and picker labels, record document rows and HTML, generated operating-record documents,
# the record kinds, business time of records and the print layout; the record field form's state,
# the operation report repository with its delivery and HTML sharing, and the result-delivery client. Also the business-row helpers
# that the record documents and the business views share (models/records/enterprise_business_rows).
veltro_area(records
  USES work
  SOURCES
    models/records/enterprise_business_rows.h models/records/enterprise_business_rows.cpp
    models/records/enterprise_daily_objects.h models/records/enterprise_daily_objects.cpp
    models/records/enterprise_evidence_capture.h
    models/records/enterprise_form_values.h models/records/enterprise_form_values.cpp
    models/records/enterprise_record_kind.h models/records/enterprise_record_kind.cpp
    models/records/record_business_time.h models/records/record_business_time.cpp
    services/records/operation_record_print_layout425.h services/records/operation_record_print_layout425.cpp
    utils/records/enterprise_record_html.h utils/records/enterprise_record_html.cpp
    controllers/records/enterprise_record_fields_state.h controllers/records/enterprise_record_fields_state.cpp
    controllers/records/record_browser_state.h controllers/records/record_browser_state.cpp
    controllers/records/operation_delivery_state.h controllers/records/operation_delivery_state.cpp
    controllers/records/operation_reports_state.h controllers/records/operation_reports_state.cpp
    controllers/records/period_records_state.h controllers/records/period_records_state.cpp
    controllers/records/enterprise_record_screen_state.h controllers/records/enterprise_record_screen_state.cpp
    services/records/government_workspace_client.h services/records/government_workspace_client.cpp
    services/records/enterprise_operation_reports420_repository.h services/records/enterprise_operation_reports420_repository.cpp
    widgets/records/government_report_html.h widgets/records/government_report_html.cpp)
