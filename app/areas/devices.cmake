# Smart devices: the smart device service and records, output commands and receipts, sensor series,
# and the drawing-state functions of telemetry fact rows.
veltro_area(devices
  USES account work shell monitoring charts
  SOURCES
    models/devices/enterprise_drawing_state.h models/devices/enterprise_drawing_state.cpp
    models/devices/enterprise_layout_document.h
    models/devices/scene3d_messages.h models/devices/scene3d_messages.cpp
    services/devices/scene3d_asset_server.h services/devices/scene3d_asset_server.cpp
    widgets/devices/scene3d_view.h widgets/devices/scene3d_view.cpp
    models/devices/smart_device.h models/devices/smart_device.cpp
    models/devices/smart_json.h models/devices/smart_json.cpp
    models/devices/smart_scene_map.h models/devices/smart_scene_map.cpp
    models/devices/smart_rule.h models/devices/smart_rule.cpp
    models/devices/smart_scene_texts.h models/devices/smart_scene_texts.cpp
    models/devices/smart_scene_geometry.h models/devices/smart_scene_geometry.cpp
    models/devices/scene_rule_projection.h models/devices/scene_rule_projection.cpp
    models/devices/smart_firmware.h models/devices/smart_firmware.cpp
    models/devices/ai_device_map_document.h models/devices/ai_device_map_document.cpp
    services/devices/smart_device_service.h services/devices/smart_device_service.cpp
    services/devices/smart_device_scenes.cpp
    services/devices/smart_device_history.h services/devices/smart_device_history.cpp
    services/devices/smart_firmware_service.h services/devices/smart_firmware_service.cpp
    services/devices/smart_device_log.h services/devices/smart_device_log.cpp
    models/devices/smart_device_texts.h models/devices/smart_device_texts.cpp
    widgets/devices/smart_device_grid.h widgets/devices/smart_device_grid.cpp
    widgets/devices/smart_device_chart.h widgets/devices/smart_device_chart.cpp
    screens/devices/smart_devices_workspace.h screens/devices/smart_devices_workspace.cpp
    screens/devices/smart_devices_screen.h screens/devices/smart_devices_screen.cpp
    screens/devices/smart_scenes_screen.h screens/devices/smart_scenes_screen.cpp
    screens/devices/smart_scene_editor.h screens/devices/smart_scene_editor.cpp
    screens/devices/smart_scene_maps_screen.h screens/devices/smart_scene_maps_screen.cpp
    screens/devices/smart_scene_canvas.h screens/devices/smart_scene_canvas.cpp
    screens/devices/smart_scene_point_panel.h screens/devices/smart_scene_point_panel.cpp
    screens/devices/smart_scene_rules_overlay.h screens/devices/smart_scene_rules_overlay.cpp
    screens/devices/smart_device_detail.h screens/devices/smart_device_detail.cpp
    screens/devices/smart_device_dialogs.h screens/devices/smart_device_dialogs.cpp
    screens/devices/smart_firmware_page.h screens/devices/smart_firmware_page.cpp
    screens/devices/devices_screens_log.h screens/devices/devices_screens_log.cpp
    screens/devices/ai_device_management_state.h screens/devices/ai_device_management_state.cpp
    screens/devices/ai_device_management_page.h screens/devices/ai_device_management_page.cpp
    screens/devices/devices_routes.h
    screens/devices/ai_facility_dashboard_section.h screens/devices/ai_facility_dashboard_section.cpp
    screens/devices/devices_screens.h screens/devices/devices_screens.cpp
    widgets/devices/device_view_elements.h widgets/devices/device_view_elements.cpp
    widgets/devices/device_chart_rules.h widgets/devices/device_chart_rules.cpp
    widgets/devices/ai_device_panes.h widgets/devices/ai_device_panes.cpp
    widgets/devices/ai_device_section.h widgets/devices/ai_device_section.cpp
    widgets/devices/hj212_device_monitoring_section.h widgets/devices/hj212_device_monitoring_section.cpp
    widgets/devices/ai_device_detail_dialog.h widgets/devices/ai_device_detail_dialog.cpp
    widgets/devices/facility_dashboard_cards.h widgets/devices/facility_dashboard_cards.cpp
    widgets/devices/ai_device_map_static_preview.h widgets/devices/ai_device_map_static_preview.cpp
    widgets/devices/ai_device_map_hosts.h widgets/devices/ai_device_map_hosts.cpp
    widgets/devices/hj212_map_device_dialog.h widgets/devices/hj212_map_device_dialog.cpp
    screens/devices/ai_device_map_content.h screens/devices/ai_device_map_content.cpp)
