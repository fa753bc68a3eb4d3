# The environmental archive: its overview, search and archive workspace, its repository (which also
# carries the inspection workbench's server calls) and the inspection overview that repository reads.
veltro_area(archive
  USES account files shell
  SOURCES
    models/evidence_locator.h models/evidence_locator.cpp
    models/environmental_archive_models.h models/environmental_archive_models.cpp
    models/archive_overview.h models/archive_overview.cpp
    models/inspection_overview.h models/inspection_overview.cpp
    services/archive_api.h services/archive_api.cpp
    services/archive_file_service.h services/archive_file_service.cpp
    services/archive_repository_rules.h services/archive_repository_rules.cpp
    services/environmental_archive_repository.h services/environmental_archive_repository.cpp
    controllers/environmental_archive_workspace_state.h controllers/environmental_archive_workspace_state.cpp
    screens/environmental_archive_workspace_screen.h screens/environmental_archive_workspace_screen.cpp
    widgets/archive_rows.h widgets/archive_rows.cpp
    controllers/ai_cloud_file_picker_state.h controllers/ai_cloud_file_picker_state.cpp
    widgets/ai_cloud_file_picker_sheet.h widgets/ai_cloud_file_picker_sheet.cpp
    controllers/my_files_state.h controllers/my_files_state.cpp
    screens/my_files_screen.h screens/my_files_screen.cpp
    screens/archive_material_picker_entry.h screens/archive_material_picker_entry.cpp
    controllers/inspection_archive_picker_state.h controllers/inspection_archive_picker_state.cpp
    widgets/inspection_archive_picker.h widgets/inspection_archive_picker.cpp)
