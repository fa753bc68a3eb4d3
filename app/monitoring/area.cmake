# AI devices, HJ 212, facility dashboards and device maps.
veltro_area(monitoring
  SOURCES
    models/monitoring_log.h
    models/monitoring_readers.h models/monitoring_readers.cpp
    models/ai_device_status.h models/ai_device_status.cpp
    models/ai_device_list_item.h models/ai_device_list_item.cpp
    models/data_point.h models/data_point.cpp
    models/on_off_record.h models/on_off_record.cpp
    models/ai_device_detail.h models/ai_device_detail.cpp
    models/ai_device_detail_data.h models/ai_device_detail_data.cpp
    models/hj212_model_type.h models/hj212_model_type.cpp
    models/hj212_device_dashboard.h models/hj212_device_dashboard.cpp
    models/ai_facility_dashboard_data.h models/ai_facility_dashboard_data.cpp
    models/ai_facility_automatic_record.h models/ai_facility_automatic_record.cpp
    models/ai_device_map_models.h models/ai_device_map_models.cpp
    utils/chart_timestamp.h utils/chart_timestamp.cpp
    utils/map_coordinates.h utils/map_coordinates.cpp
    monitoring_api.h monitoring_api.cpp)
