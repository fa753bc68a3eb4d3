# The environmental archive: its overview, search and archive workspace, its repository (which also
# carries the inspection workbench's server calls) and the inspection overview that repository reads.
veltro_area(archive
  USES account files shell
  SOURCES
    models/archive/evidence_locator.h models/archive/evidence_locator.cpp
    models/archive/environmental_archive_models.h models/archive/environmental_archive_models.cpp
    models/archive/archive_overview.h models/archive/archive_overview.cpp
    models/archive/inspection_overview.h models/archive/inspection_overview.cpp
    services/archive/archive_api.h services/archive/archive_api.cpp
    services/archive/archive_file_service.h services/archive/archive_file_service.cpp
    services/archive/archive_repository_rules.h services/archive/archive_repository_rules.cpp
    services/archive/environmental_archive_repository.h services/archive/environmental_archive_repository.cpp
    screens/archive/environmental_archive_workspace_state.h screens/archive/environmental_archive_workspace_state.cpp
    screens/archive/environmental_archive_workspace_screen.h screens/archive/environmental_archive_workspace_screen.cpp
    widgets/archive/archive_rows.h widgets/archive/archive_rows.cpp
    controllers/archive/ai_cloud_file_picker_state.h controllers/archive/ai_cloud_file_picker_state.cpp
    widgets/archive/ai_cloud_file_picker_sheet.h widgets/archive/ai_cloud_file_picker_sheet.cpp
    screens/archive/my_files_state.h screens/archive/my_files_state.cpp
    screens/archive/my_files_screen.h screens/archive/my_files_screen.cpp
    screens/archive/archive_material_picker_entry.h screens/archive/archive_material_picker_entry.cpp
    controllers/archive/inspection_archive_picker_state.h controllers/archive/inspection_archive_picker_state.cpp
    widgets/archive/inspection_archive_picker.h widgets/archive/inspection_archive_picker.cpp)
