# File data layer, transfers and uploads; file browsing and preview.
veltro_area(files
  USES account shell members
  SOURCES
    models/files/picked_file.h models/files/picked_file.cpp
    utils/files/file_texts.h utils/files/file_texts.cpp
    utils/files/government_import.h utils/files/government_import.cpp
    models/files/document_validity.h models/files/document_validity.cpp
    models/files/file_list_item.h models/files/file_list_item.cpp
    models/files/file_space_models.h models/files/file_space_models.cpp
    models/files/upload_models.h models/files/upload_models.cpp
    services/files/files_api.h services/files/files_api.cpp
    services/files/files_api_uploads.cpp
    services/files/download_transfer_service.h services/files/download_transfer_service.cpp
    services/files/download_transfer_live.h services/files/download_transfer_engine.cpp
    services/files/download_transfer_records.h services/files/download_transfer_records.cpp
    services/files/download_transfer_disk.h services/files/download_transfer_disk.cpp
    services/files/member_attachment_transfer.h services/files/member_attachment_transfer.cpp
    services/files/file_metadata_cache.h services/files/file_metadata_cache.cpp
    services/files/file_service.h services/files/file_service.cpp
    services/files/file_preview_service.h services/files/file_preview_service.cpp
    services/files/preview_renderer_registry.h
    services/files/local_office_document_validation.h
    services/files/authenticated_download_file_name.h services/files/authenticated_download_file_name.cpp
    services/files/system_file_open_io.h services/files/system_file_open_io.cpp
    services/files/authenticated_file_download_service.h services/files/authenticated_file_download_service.cpp
    providers/files/upload_provider.h providers/files/upload_provider.cpp
    providers/files/enterprise_import_drop.h providers/files/enterprise_import_drop.cpp
    services/files/local_office_document_cache_io.h services/files/local_office_document_cache_io.cpp
    services/files/veltro_office_asset_server.h services/files/veltro_office_asset_server.cpp
    models/files/preview_evidence_target.h
    widgets/files/file_type_icon.h widgets/files/file_type_icon.cpp
    widgets/files/bounded_image.h widgets/files/bounded_image.cpp
    widgets/files/preview_error_actions.h widgets/files/preview_error_actions.cpp
    widgets/files/file_row_delegate.h widgets/files/file_row_delegate.cpp
    widgets/files/field_share.h widgets/files/field_share.cpp
    widgets/files/government_import_picker.h widgets/files/government_import_picker.cpp
    widgets/files/file_options_sheet.h widgets/files/file_options_sheet.cpp
    widgets/files/html_document_share.h widgets/files/html_document_share.cpp
    widgets/files/pdf_preview_view.h widgets/files/pdf_preview_view.cpp
    widgets/files/sliced_text_view.h widgets/files/sliced_text_view.cpp
    widgets/files/preview_web_view.h widgets/files/preview_web_view.cpp
    widgets/files/veltro_office_view.h widgets/files/veltro_office_view.cpp
    screens/files/files_routes.h
    screens/files/in_app_file_preview_page.h screens/files/in_app_file_preview_page.cpp
    screens/files/managed_file_actions.h screens/files/managed_file_actions.cpp
    screens/files/transfer_center_button.h screens/files/transfer_center_button.cpp
    screens/files/cloud_drive_state.h screens/files/cloud_drive_state.cpp
    screens/files/cloud_drive_screen.h screens/files/cloud_drive_screen.cpp
    screens/files/transfer_center_state.h screens/files/transfer_center_state.cpp
    screens/files/transfer_center_screen.h screens/files/transfer_center_screen.cpp
    screens/files/intelligent_upload_state.h screens/files/intelligent_upload_state.cpp
    screens/files/intelligent_upload_page.h screens/files/intelligent_upload_page.cpp)
