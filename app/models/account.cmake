# User, identity and organization models.
target_sources(veltro_core PRIVATE
  account_json_readers.h account_json_readers.cpp
  agreement_consent_payload.h agreement_consent_payload.cpp
  annual_review_prompt.h annual_review_prompt.cpp
  user_api_compatibility.h user_api_compatibility.cpp
  user_identity_context.h user_identity_context.cpp
  user_info.h user_info.cpp
  user_permission_summary.h user_permission_summary.cpp
  user_quota.h user_quota.cpp
  organization_announcement.h organization_announcement.cpp
  organization_invite.h organization_invite.cpp
  organization_json_readers.h organization_json_readers.cpp
  organization_member.h organization_member.cpp
  organization_member_directory.h organization_member_directory.cpp
  organization_member_role.h organization_member_role.cpp
  organization_workspace.h organization_workspace.cpp
  organization_workspace_snapshot.h organization_workspace_snapshot.cpp)
