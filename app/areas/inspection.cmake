# Inspection readiness: the inspection workbench's state and page (seven nodes, the saved
# selection, the poll), its node views and summary report page, the permit check repository, and
# the pages the workspace placeholder opens.
veltro_area(inspection
  USES account shell archive devices records business work files
  SOURCES
    controllers/inspection/inspection_workbench_state.h controllers/inspection/inspection_workbench_state.cpp
    services/inspection/permit_check_repository.h services/inspection/permit_check_repository.cpp
    models/inspection/inspection_layout.h models/inspection/inspection_layout.cpp
    services/inspection/environmental_inspection_layout_service.h services/inspection/environmental_inspection_layout_service.cpp
    controllers/inspection/permit_check_state.h controllers/inspection/permit_check_state.cpp
    controllers/inspection/inspection_business_evidence.h controllers/inspection/inspection_business_evidence.cpp
    widgets/inspection/permit_check_screen.h widgets/inspection/permit_check_screen.cpp
    widgets/inspection/inspection_business_section.h widgets/inspection/inspection_business_section.cpp
    widgets/inspection/inspection_view_parts.h widgets/inspection/inspection_view_parts.cpp
    widgets/inspection/site_plan_area_editor.h widgets/inspection/site_plan_area_editor.cpp
    widgets/inspection/environmental_inspection_layout.h widgets/inspection/environmental_inspection_layout.cpp
    widgets/inspection/inspection_node_views.h widgets/inspection/inspection_node_views.cpp
    widgets/inspection/inspection_report_page.h widgets/inspection/inspection_report_page.cpp
    widgets/inspection/environmental_inspection_workbench.h widgets/inspection/environmental_inspection_workbench.cpp
    screens/inspection/inspection_entries.h screens/inspection/inspection_entries.cpp
    screens/inspection/enterprise_report_share_screen.h screens/inspection/enterprise_report_share_screen.cpp)
