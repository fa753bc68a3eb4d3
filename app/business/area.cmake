# Shared business views: the view kit of enterprise pages, the business detail surface with its
# draft guard, the object picker and the search action; the record views: the field form, value
# suggestions, form actions, the daily form source, the document card, value table and type icon;
# the business entry editor with its state, and the monitoring views (details, requirements editor,
# workspace and plan execution summary); the runtime views: telemetry status, power chart and
# runtime card, outlet tree, runtime board and the device runtime detail.
veltro_area(business
  USES account shell files work records archive devices monitoring
  SOURCES
    widgets/business_detail_surface.h widgets/business_detail_surface.cpp
    widgets/business_archive_picker.h widgets/business_archive_picker.cpp
    widgets/business_draft_guard.h widgets/business_draft_guard.cpp
    widgets/enterprise_business_ui.h widgets/enterprise_business_ui.cpp
    widgets/enterprise_object_picker.h widgets/enterprise_object_picker.cpp
    widgets/enterprise_value_suggestions.h widgets/enterprise_value_suggestions.cpp
    widgets/enterprise_record_form_actions.h widgets/enterprise_record_form_actions.cpp
    widgets/daily_form_source_picker.h widgets/daily_form_source_picker.cpp
    widgets/enterprise_record_type_icon.h widgets/enterprise_record_type_icon.cpp
    widgets/enterprise_record_value_table.h widgets/enterprise_record_value_table.cpp
    widgets/enterprise_record_document.h widgets/enterprise_record_document.cpp
    widgets/enterprise_record_fields.h widgets/enterprise_record_fields.cpp
    widgets/enterprise_record_browser.h widgets/enterprise_record_browser.cpp
    widgets/operation_delivery420.h widgets/operation_delivery420.cpp
    widgets/operation_reports420_view.h widgets/operation_reports420_view.cpp
    widgets/enterprise_operation_records_workspace.h widgets/enterprise_operation_records_workspace.cpp
    screens/enterprise_period_records_screen.h screens/enterprise_period_records_screen.cpp
    screens/operation_records_page.h screens/operation_records_page.cpp
    screens/page_read_failure.h screens/page_read_failure.cpp
    models/enterprise_monitoring_rows.h models/enterprise_monitoring_rows.cpp
    models/enterprise_monitoring_requirements_model.h models/enterprise_monitoring_requirements_model.cpp
    controllers/enterprise_business_entry_state.h controllers/enterprise_business_entry_state.cpp
    controllers/facility_rows_feed.h
    widgets/enterprise_entry_controls.h widgets/enterprise_entry_controls.cpp
    widgets/enterprise_monitoring_detail.h widgets/enterprise_monitoring_detail.cpp
    widgets/enterprise_monitoring_requirements.h widgets/enterprise_monitoring_requirements.cpp
    widgets/enterprise_monitoring_workspace.h widgets/enterprise_monitoring_workspace.cpp
    screens/enterprise_business_entry_screen.h screens/enterprise_business_entry_screen.cpp
    screens/business_entry_pages.h screens/business_entry_pages.cpp
    screens/enterprise_record_screen.h screens/enterprise_record_screen.cpp
    screens/enterprise_record_entry_page.h screens/enterprise_record_entry_page.cpp
    controllers/enterprise_operating_record_state.h controllers/enterprise_operating_record_state.cpp
    screens/enterprise_operating_record_screen.h screens/enterprise_operating_record_screen.cpp
    screens/business_dialogue_panel.h screens/business_dialogue_panel.cpp
    widgets/enterprise_telemetry_status.h widgets/enterprise_telemetry_status.cpp
    widgets/enterprise_power_chart.h widgets/enterprise_power_chart.cpp
    widgets/enterprise_runtime_tooltip.h widgets/enterprise_runtime_tooltip.cpp
    widgets/enterprise_outlet_tree.h widgets/enterprise_outlet_tree.cpp
    widgets/enterprise_runtime_board.h widgets/enterprise_runtime_board.cpp
    widgets/enterprise_device_runtime_detail.h widgets/enterprise_device_runtime_detail.cpp
    widgets/enterprise_record_runtime.h widgets/enterprise_record_runtime.cpp
    screens/runtime_board_page.h screens/runtime_board_page.cpp
    widgets/enterprise_resource_visibility.h widgets/enterprise_resource_visibility.cpp
    widgets/enterprise_business_upload.h widgets/enterprise_business_upload.cpp
    controllers/enterprise_case_state.h controllers/enterprise_case_state.cpp
    screens/enterprise_case_screen.h screens/enterprise_case_screen.cpp
    controllers/enterprise_case_create_state.h controllers/enterprise_case_create_state.cpp
    screens/enterprise_case_create_screen.h screens/enterprise_case_create_screen.cpp
    screens/cases_page.h screens/cases_page.cpp
    screens/workspace_page_callbacks.h
    # Facility operations and automatic records of the workspace board.
    controllers/facility_operations_state.h controllers/facility_operations_state.cpp
    widgets/facility_card.h widgets/facility_card.cpp
    widgets/facility_detail.h widgets/facility_detail.cpp
    widgets/work_business_operations.h widgets/work_business_operations.cpp
    widgets/work_business_automatic_records.h widgets/work_business_automatic_records.cpp
    # The business domain page: its readers, its state and the page.
    models/enterprise_business_page_rows.h models/enterprise_business_page_rows.cpp
    controllers/enterprise_business_page_state.h controllers/enterprise_business_page_state.cpp
    screens/enterprise_business_screen.h screens/enterprise_business_screen.cpp
    # The enterprise layout drawings: runtime facts, the 2D sheet with its name labels, the drawing
    # page with the drawing information editor, and the layout scene view.
    models/enterprise_layout_runtime.h models/enterprise_layout_runtime.cpp
    widgets/enterprise_layout_labels.h widgets/enterprise_layout_labels.cpp
    widgets/enterprise_layout_2d_view.h widgets/enterprise_layout_2d_view.cpp
    widgets/enterprise_drawing_page.h widgets/enterprise_drawing_page.cpp
    widgets/enterprise_layout_scene_view.h widgets/enterprise_layout_scene_view.cpp)
