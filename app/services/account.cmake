# Sign-in, user and organization endpoints, saved sessions.
target_sources(veltro_core PRIVATE
  api_service_account.cpp api_service_organization.cpp api_type_error.h
  account_session_store.h account_session_store.cpp
  organization_workspace_api.h organization_workspace_api.cpp)
