# Account state and the placeholder upload queue.
target_sources(veltro_core PRIVATE
  auth_provider.h auth_provider.cpp auth_provider_identity.cpp auth_provider_accounts.cpp
  auth_provider_organizations.cpp auth_provider_internal.h
  identity_payload_readers.h identity_payload_readers.cpp
  organization_workspace_state.h organization_workspace_state.cpp
  upload_provider.h upload_provider.cpp)
