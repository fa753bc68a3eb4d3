# Smart devices: the smart device service and records, output commands and receipts, sensor series,
# and the drawing-state functions of telemetry fact rows.
veltro_area(devices
  USES account work shell monitoring charts
  SOURCES
    models/enterprise_drawing_state.h models/enterprise_drawing_state.cpp
    models/enterprise_layout_document.h
    models/scene3d_messages.h models/scene3d_messages.cpp
    services/scene3d_asset_server.h services/scene3d_asset_server.cpp
    widgets/scene3d_view.h widgets/scene3d_view.cpp
    models/smart_device.h models/smart_device.cpp
    models/smart_json.h models/smart_json.cpp
    models/smart_scene_map.h models/smart_scene_map.cpp
    models/smart_rule.h models/smart_rule.cpp
    models/smart_scene_texts.h models/smart_scene_texts.cpp
    models/smart_scene_geometry.h models/smart_scene_geometry.cpp
    models/scene_rule_projection.h models/scene_rule_projection.cpp
    models/smart_firmware.h models/smart_firmware.cpp
    models/ai_device_map_document.h models/ai_device_map_document.cpp
    services/smart_device_service.h services/smart_device_service.cpp
    services/smart_device_scenes.cpp
    services/smart_device_history.h services/smart_device_history.cpp
    services/smart_firmware_service.h services/smart_firmware_service.cpp
    services/smart_device_log.h services/smart_device_log.cpp
    models/smart_device_texts.h models/smart_device_texts.cpp
    widgets/smart_device_grid.h widgets/smart_device_grid.cpp
    widgets/smart_device_chart.h widgets/smart_device_chart.cpp
    screens/smart_devices_workspace.h screens/smart_devices_workspace.cpp
    screens/smart_devices_screen.h screens/smart_devices_screen.cpp
    screens/smart_scenes_screen.h screens/smart_scenes_screen.cpp
    screens/smart_scene_editor.h screens/smart_scene_editor.cpp
    screens/smart_scene_maps_screen.h screens/smart_scene_maps_screen.cpp
    screens/smart_scene_canvas.h screens/smart_scene_canvas.cpp
    screens/smart_scene_point_panel.h screens/smart_scene_point_panel.cpp
    screens/smart_scene_rules_overlay.h screens/smart_scene_rules_overlay.cpp
    screens/smart_device_detail.h screens/smart_device_detail.cpp
    screens/smart_device_dialogs.h screens/smart_device_dialogs.cpp
    screens/smart_firmware_page.h screens/smart_firmware_page.cpp
    screens/devices_screens_log.h screens/devices_screens_log.cpp
    controllers/ai_device_management_state.h controllers/ai_device_management_state.cpp
    screens/ai_device_management_page.h screens/ai_device_management_page.cpp
    screens/devices_routes.h
    screens/ai_facility_dashboard_section.h screens/ai_facility_dashboard_section.cpp
    screens/devices_screens.h screens/devices_screens.cpp
    widgets/device_view_elements.h widgets/device_view_elements.cpp
    widgets/device_chart_rules.h widgets/device_chart_rules.cpp
    widgets/ai_device_panes.h widgets/ai_device_panes.cpp
    widgets/ai_device_section.h widgets/ai_device_section.cpp
    widgets/hj212_device_monitoring_section.h widgets/hj212_device_monitoring_section.cpp
    widgets/ai_device_detail_dialog.h widgets/ai_device_detail_dialog.cpp
    widgets/facility_dashboard_cards.h widgets/facility_dashboard_cards.cpp
    widgets/ai_device_map_static_preview.h widgets/ai_device_map_static_preview.cpp
    widgets/ai_device_map_hosts.h widgets/ai_device_map_hosts.cpp
    widgets/hj212_map_device_dialog.h widgets/hj212_map_device_dialog.cpp
    screens/ai_device_map_content.h screens/ai_device_map_content.cpp)
