# File data layer, transfers and uploads; file browsing and preview.
veltro_area(files
  USES account shell members
  SOURCES
    models/picked_file.h models/picked_file.cpp
    utils/file_texts.h utils/file_texts.cpp
    utils/government_import.h utils/government_import.cpp
    models/document_validity.h models/document_validity.cpp
    models/file_list_item.h models/file_list_item.cpp
    models/file_space_models.h models/file_space_models.cpp
    models/upload_models.h models/upload_models.cpp
    services/files_api.h services/files_api.cpp
    services/files_api_uploads.cpp
    services/download_transfer_service.h services/download_transfer_service.cpp
    services/download_transfer_live.h services/download_transfer_engine.cpp
    services/download_transfer_records.h services/download_transfer_records.cpp
    services/download_transfer_disk.h services/download_transfer_disk.cpp
    services/member_attachment_transfer.h services/member_attachment_transfer.cpp
    services/file_metadata_cache.h services/file_metadata_cache.cpp
    services/file_service.h services/file_service.cpp
    services/file_preview_service.h services/file_preview_service.cpp
    services/preview_renderer_registry.h
    services/local_office_document_validation.h
    services/authenticated_download_file_name.h services/authenticated_download_file_name.cpp
    services/system_file_open_io.h services/system_file_open_io.cpp
    services/authenticated_file_download_service.h services/authenticated_file_download_service.cpp
    providers/upload_provider.h providers/upload_provider.cpp
    providers/enterprise_import_drop.h providers/enterprise_import_drop.cpp
    services/local_office_document_cache_io.h services/local_office_document_cache_io.cpp
    services/veltro_office_asset_server.h services/veltro_office_asset_server.cpp
    models/preview_evidence_target.h
    widgets/file_type_icon.h widgets/file_type_icon.cpp
    widgets/bounded_image.h widgets/bounded_image.cpp
    widgets/preview_error_actions.h widgets/preview_error_actions.cpp
    widgets/file_row_delegate.h widgets/file_row_delegate.cpp
    widgets/file_list_panel.h widgets/file_list_panel.cpp
    widgets/field_share.h widgets/field_share.cpp
    widgets/government_import_picker.h widgets/government_import_picker.cpp
    widgets/file_options_sheet.h widgets/file_options_sheet.cpp
    widgets/html_document_share.h widgets/html_document_share.cpp
    widgets/pdf_preview_view.h widgets/pdf_preview_view.cpp
    widgets/sliced_text_view.h widgets/sliced_text_view.cpp
    widgets/preview_web_view.h widgets/preview_web_view.cpp
    widgets/veltro_office_view.h widgets/veltro_office_view.cpp
    screens/files_routes.h
    screens/in_app_file_preview_page.h screens/in_app_file_preview_page.cpp
    screens/managed_file_actions.h screens/managed_file_actions.cpp
    screens/transfer_center_button.h screens/transfer_center_button.cpp
    controllers/cloud_drive_state.h controllers/cloud_drive_state.cpp
    screens/cloud_drive_screen.h screens/cloud_drive_screen.cpp
    controllers/transfer_center_state.h controllers/transfer_center_state.cpp
    screens/transfer_center_screen.h screens/transfer_center_screen.cpp
    controllers/intelligent_upload_state.h controllers/intelligent_upload_state.cpp
    screens/intelligent_upload_page.h screens/intelligent_upload_page.cpp
  OWNS
    widgets/pdf_pages_qt.cpp)
# The PDF pages on Qt Pdf, in a library of its own that the preview loads on the first PDF
# (widgets/pdf_preview_view.cpp): a start loads neither Qt Pdf nor PDFium's image libraries.
if(TARGET Qt6::Pdf)
  add_library(veltro_pdf SHARED ${CMAKE_CURRENT_LIST_DIR}/widgets/pdf_pages_qt.cpp)
  target_include_directories(veltro_pdf PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
  target_link_libraries(veltro_pdf PRIVATE Qt6::Widgets Qt6::Pdf)
  add_dependencies(veltro_ui veltro_pdf)
endif()
