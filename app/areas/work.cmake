# Enterprise work service and workbench model: the enterprise workflow endpoint, the cached and
# persisted workbench, the workflow actions, and the workbench, case and routine task views.
veltro_area(work
  SOURCES
    models/work/enterprise_case.h models/work/enterprise_case.cpp
    models/work/enterprise_routine_task.h models/work/enterprise_routine_task.cpp
    models/work/enterprise_rows.h models/work/enterprise_rows.cpp
    models/work/enterprise_workbench.h models/work/enterprise_workbench.cpp
    services/work/enterprise_work_exception.h
    services/work/enterprise_work_neighbours.h
    services/work/enterprise_work_service.h services/work/enterprise_work_service.cpp
    services/work/enterprise_work_service_actions.cpp
    services/work/enterprise_work_service_workbench.cpp
    services/work/work_log.h services/work/work_log.cpp)
