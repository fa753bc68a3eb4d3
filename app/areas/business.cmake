# Shared business views: the view kit of enterprise pages, the business detail surface with its
# draft guard, the object picker and the search action; the record views: the field form, value
# suggestions, form actions, the daily form source, the document card, value table and type icon;
# the business entry editor with its state, and the monitoring views (details, requirements editor,
# workspace and plan execution summary); the runtime views: telemetry status, power chart and
# runtime card, outlet tree, runtime board and the device runtime detail.
veltro_area(business
  USES account shell files work records archive devices monitoring
  SOURCES
    widgets/business/business_detail_surface.h widgets/business/business_detail_surface.cpp
    widgets/business/business_archive_picker.h widgets/business/business_archive_picker.cpp
    widgets/business/business_draft_guard.h widgets/business/business_draft_guard.cpp
    widgets/business/enterprise_business_ui.h widgets/business/enterprise_business_ui.cpp
    widgets/business/enterprise_object_picker.h widgets/business/enterprise_object_picker.cpp
    widgets/business/enterprise_value_suggestions.h widgets/business/enterprise_value_suggestions.cpp
    widgets/business/enterprise_record_form_actions.h widgets/business/enterprise_record_form_actions.cpp
    widgets/business/daily_form_source_picker.h widgets/business/daily_form_source_picker.cpp
    widgets/business/enterprise_record_type_icon.h widgets/business/enterprise_record_type_icon.cpp
    widgets/business/enterprise_record_value_table.h widgets/business/enterprise_record_value_table.cpp
    widgets/business/enterprise_record_document.h widgets/business/enterprise_record_document.cpp
    widgets/business/enterprise_record_fields.h widgets/business/enterprise_record_fields.cpp
    widgets/business/enterprise_record_browser.h widgets/business/enterprise_record_browser.cpp
    widgets/business/operation_delivery420.h widgets/business/operation_delivery420.cpp
    widgets/business/operation_reports420_view.h widgets/business/operation_reports420_view.cpp
    widgets/business/enterprise_operation_records_workspace.h widgets/business/enterprise_operation_records_workspace.cpp
    screens/business/enterprise_period_records_screen.h screens/business/enterprise_period_records_screen.cpp
    screens/business/operation_records_page.h screens/business/operation_records_page.cpp
    models/business/enterprise_monitoring_rows.h models/business/enterprise_monitoring_rows.cpp
    models/business/enterprise_monitoring_requirements_model.h models/business/enterprise_monitoring_requirements_model.cpp
    controllers/business/enterprise_business_entry_state.h controllers/business/enterprise_business_entry_state.cpp
    widgets/business/enterprise_entry_controls.h widgets/business/enterprise_entry_controls.cpp
    widgets/business/enterprise_monitoring_detail.h widgets/business/enterprise_monitoring_detail.cpp
    widgets/business/enterprise_monitoring_requirements.h widgets/business/enterprise_monitoring_requirements.cpp
    widgets/business/enterprise_monitoring_workspace.h widgets/business/enterprise_monitoring_workspace.cpp
    screens/business/enterprise_business_entry_screen.h screens/business/enterprise_business_entry_screen.cpp
    screens/business/business_entry_pages.h screens/business/business_entry_pages.cpp
    screens/business/enterprise_record_screen.h screens/business/enterprise_record_screen.cpp
    screens/business/enterprise_record_entry_page.h screens/business/enterprise_record_entry_page.cpp
    controllers/business/enterprise_operating_record_state.h controllers/business/enterprise_operating_record_state.cpp
    screens/business/enterprise_operating_record_screen.h screens/business/enterprise_operating_record_screen.cpp
    screens/business/business_dialogue_panel.h screens/business/business_dialogue_panel.cpp
    widgets/business/enterprise_telemetry_status.h widgets/business/enterprise_telemetry_status.cpp
    widgets/business/enterprise_power_chart.h widgets/business/enterprise_power_chart.cpp
    widgets/business/enterprise_runtime_tooltip.h widgets/business/enterprise_runtime_tooltip.cpp
    widgets/business/enterprise_outlet_tree.h widgets/business/enterprise_outlet_tree.cpp
    widgets/business/enterprise_runtime_board.h widgets/business/enterprise_runtime_board.cpp
    widgets/business/enterprise_device_runtime_detail.h widgets/business/enterprise_device_runtime_detail.cpp
    widgets/business/enterprise_record_runtime.h widgets/business/enterprise_record_runtime.cpp
    screens/business/runtime_board_page.h screens/business/runtime_board_page.cpp
    widgets/business/enterprise_resource_visibility.h widgets/business/enterprise_resource_visibility.cpp
    widgets/business/enterprise_business_upload.h widgets/business/enterprise_business_upload.cpp
    controllers/business/enterprise_case_state.h controllers/business/enterprise_case_state.cpp
    screens/business/enterprise_case_screen.h screens/business/enterprise_case_screen.cpp
    controllers/business/enterprise_case_create_state.h controllers/business/enterprise_case_create_state.cpp
    screens/business/enterprise_case_create_screen.h screens/business/enterprise_case_create_screen.cpp
    screens/business/cases_page.h screens/business/cases_page.cpp
    screens/business/workspace_page_callbacks.h
    # Facility operations and automatic records of the workspace board.
    controllers/business/facility_operations_state.h controllers/business/facility_operations_state.cpp
    widgets/business/facility_card.h widgets/business/facility_card.cpp
    widgets/business/facility_detail.h widgets/business/facility_detail.cpp
    widgets/business/work_business_operations.h widgets/business/work_business_operations.cpp
    widgets/business/work_business_automatic_records.h widgets/business/work_business_automatic_records.cpp
    # The business domain page: its readers, its state and the page.
    models/business/enterprise_business_page_rows.h models/business/enterprise_business_page_rows.cpp
    controllers/business/enterprise_business_page_state.h controllers/business/enterprise_business_page_state.cpp
    screens/business/enterprise_business_screen.h screens/business/enterprise_business_screen.cpp
    # The enterprise layout drawings: runtime facts, the 2D sheet with its name labels, the drawing
    # page with the drawing information editor, and the layout scene view.
    models/business/enterprise_layout_runtime.h models/business/enterprise_layout_runtime.cpp
    widgets/business/enterprise_layout_labels.h widgets/business/enterprise_layout_labels.cpp
    widgets/business/enterprise_layout_2d_view.h widgets/business/enterprise_layout_2d_view.cpp
    widgets/business/enterprise_drawing_page.h widgets/business/enterprise_drawing_page.cpp
    widgets/business/enterprise_layout_scene_view.h widgets/business/enterprise_layout_scene_view.cpp)
