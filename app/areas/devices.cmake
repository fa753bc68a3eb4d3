# Smart devices: the smart device service and records, output commands and receipts, sensor series,
# and the drawing-state functions of telemetry fact rows.
veltro_area(devices
  SOURCES
    models/devices/enterprise_drawing_state.h models/devices/enterprise_drawing_state.cpp
    models/devices/smart_device.h models/devices/smart_device.cpp
    models/devices/smart_json.h models/devices/smart_json.cpp
    services/devices/smart_device_service.h services/devices/smart_device_service.cpp)
