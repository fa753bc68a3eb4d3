# Smart devices: the smart device service and records, output commands and receipts, sensor series,
# and the drawing-state functions of telemetry fact rows.
veltro_area(devices
  USES account shell monitoring charts
  SOURCES
    models/devices/enterprise_drawing_state.h models/devices/enterprise_drawing_state.cpp
    models/devices/smart_device.h models/devices/smart_device.cpp
    models/devices/smart_json.h models/devices/smart_json.cpp
    services/devices/smart_device_service.h services/devices/smart_device_service.cpp
    screens/devices/devices_screens_log.h screens/devices/devices_screens_log.cpp
    screens/devices/ai_device_management_state.h screens/devices/ai_device_management_state.cpp
    screens/devices/ai_device_management_page.h screens/devices/ai_device_management_page.cpp
    screens/devices/devices_routes.h
    screens/devices/ai_facility_dashboard_section.h screens/devices/ai_facility_dashboard_section.cpp
    screens/devices/devices_screens.h screens/devices/devices_screens.cpp
    widgets/devices/device_view_elements.h widgets/devices/device_view_elements.cpp
    widgets/devices/device_line_chart.h widgets/devices/device_line_chart.cpp
    widgets/devices/device_chart_rules.h widgets/devices/device_chart_rules.cpp
    widgets/devices/ai_device_panes.h widgets/devices/ai_device_panes.cpp
    widgets/devices/ai_device_section.h widgets/devices/ai_device_section.cpp
    widgets/devices/hj212_device_monitoring_section.h widgets/devices/hj212_device_monitoring_section.cpp
    widgets/devices/ai_device_detail_dialog.h widgets/devices/ai_device_detail_dialog.cpp
    widgets/devices/facility_dashboard_cards.h widgets/devices/facility_dashboard_cards.cpp
    widgets/devices/ai_device_map_static_preview.h widgets/devices/ai_device_map_static_preview.cpp)
