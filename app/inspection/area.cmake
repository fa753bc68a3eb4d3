# Inspection readiness: the inspection workbench's state and page (seven nodes, the saved
# selection, the poll), its node views and summary report page, the permit check repository, and
# the pages the workspace placeholder opens.
veltro_area(inspection
  USES account shell archive devices records business work files
  SOURCES
    controllers/inspection_workbench_state.h controllers/inspection_workbench_state.cpp
    services/permit_check_repository.h services/permit_check_repository.cpp
    inspection_layout.h inspection_layout.cpp
    services/environmental_inspection_layout_service.h services/environmental_inspection_layout_service.cpp
    controllers/permit_check_state.h controllers/permit_check_state.cpp
    controllers/inspection_business_evidence.h controllers/inspection_business_evidence.cpp
    widgets/permit_check_screen.h widgets/permit_check_screen.cpp
    widgets/inspection_business_section.h widgets/inspection_business_section.cpp
    widgets/inspection_view_parts.h widgets/inspection_view_parts.cpp
    widgets/site_plan_area_editor.h widgets/site_plan_area_editor.cpp
    widgets/environmental_inspection_layout.h widgets/environmental_inspection_layout.cpp
    widgets/inspection_node_views.h widgets/inspection_node_views.cpp
    widgets/inspection_report_page.h widgets/inspection_report_page.cpp
    widgets/environmental_inspection_workbench.h widgets/environmental_inspection_workbench.cpp
    screens/inspection_entries.h screens/inspection_entries.cpp
    screens/enterprise_report_share_screen.h screens/enterprise_report_share_screen.cpp)
