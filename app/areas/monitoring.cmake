# AI devices, HJ 212, facility dashboards and device maps.
veltro_area(monitoring
  SOURCES
    models/monitoring/monitoring_log.h
    models/monitoring/monitoring_readers.h models/monitoring/monitoring_readers.cpp
    models/monitoring/ai_device_status.h models/monitoring/ai_device_status.cpp
    models/monitoring/ai_device_list_item.h models/monitoring/ai_device_list_item.cpp
    models/monitoring/data_point.h models/monitoring/data_point.cpp
    models/monitoring/on_off_record.h models/monitoring/on_off_record.cpp
    models/monitoring/ai_device_detail.h models/monitoring/ai_device_detail.cpp
    models/monitoring/ai_device_detail_data.h models/monitoring/ai_device_detail_data.cpp
    models/monitoring/hj212_model_type.h models/monitoring/hj212_model_type.cpp
    models/monitoring/hj212_device_dashboard.h models/monitoring/hj212_device_dashboard.cpp
    models/monitoring/ai_facility_dashboard_data.h models/monitoring/ai_facility_dashboard_data.cpp
    models/monitoring/ai_facility_automatic_record.h models/monitoring/ai_facility_automatic_record.cpp
    models/monitoring/ai_device_map_models.h models/monitoring/ai_device_map_models.cpp
    utils/monitoring/chart_timestamp.h utils/monitoring/chart_timestamp.cpp
    utils/monitoring/map_coordinates.h utils/monitoring/map_coordinates.cpp
    services/monitoring/monitoring_api.h services/monitoring/monitoring_api.cpp)
