# Account models and endpoints, the account state (sign-in, identity contexts, saved accounts,
# organization workspaces) and the account views.
veltro_area(account
  SOURCES
    models/account/account_json_readers.h models/account/account_json_readers.cpp
    models/account/agreement_consent_payload.h models/account/agreement_consent_payload.cpp
    models/account/annual_review_prompt.h models/account/annual_review_prompt.cpp
    models/account/organization_announcement.h models/account/organization_announcement.cpp
    models/account/organization_invite.h models/account/organization_invite.cpp
    models/account/organization_json_readers.h models/account/organization_json_readers.cpp
    models/account/organization_member.h models/account/organization_member.cpp
    models/account/organization_member_directory.h models/account/organization_member_directory.cpp
    models/account/organization_member_role.h models/account/organization_member_role.cpp
    models/account/organization_workspace.h models/account/organization_workspace.cpp
    models/account/organization_workspace_snapshot.h models/account/organization_workspace_snapshot.cpp
    models/account/user_api_compatibility.h models/account/user_api_compatibility.cpp
    models/account/user_identity_context.h models/account/user_identity_context.cpp
    models/account/user_info.h models/account/user_info.cpp
    models/account/user_permission_summary.h models/account/user_permission_summary.cpp
    models/account/user_quota.h models/account/user_quota.cpp
    services/account/account_session_store.h services/account/account_session_store.cpp
    services/account/account_api.h services/account/account_api.cpp
    services/account/enterprise_workspace_setup.h
    providers/account/account_facet.h providers/account/account_facet.cpp
    providers/account/account_state_internal.h providers/account/account_state_internal.cpp
    providers/account/auth_provider.h providers/account/auth_provider.cpp
    providers/account/identity_context_state.h providers/account/identity_context_state.cpp
    providers/account/identity_payload_readers.h providers/account/identity_payload_readers.cpp
    providers/account/organization_members_state.h providers/account/organization_members_state.cpp
    providers/account/organization_workspace_lists.h providers/account/organization_workspace_lists.cpp
    providers/account/organization_workspace_state.h providers/account/organization_workspace_state.cpp
    providers/account/saved_accounts_state.h providers/account/saved_accounts_state.cpp
    providers/account/session_state.h providers/account/session_state.cpp
    utils/account/permission_gate.h utils/account/permission_gate.cpp
    screens/account/account_panel.h screens/account/account_panel.cpp
    screens/account/account_routes.h
    screens/account/account_screens_log.h screens/account/account_screens_log.cpp
    screens/account/connected_enterprise_home_screen.h screens/account/connected_enterprise_home_screen.cpp
    screens/account/enterprise_product_gate.h screens/account/enterprise_product_gate.cpp
    screens/account/find_account_dialog.h screens/account/find_account_dialog.cpp
    screens/account/login_dialog.h screens/account/login_dialog.cpp
    screens/account/organization_views.h screens/account/organization_views.cpp
    screens/account/organization_workspace_gate.h screens/account/organization_workspace_gate.cpp
    screens/account/organization_workspace_menu.h screens/account/organization_workspace_menu.cpp
    widgets/account/account_avatar.h widgets/account/account_avatar.cpp
    widgets/account/account_drawer.h widgets/account/account_drawer.cpp
    widgets/account/account_identity_card.h widgets/account/account_identity_card.cpp
    widgets/account/account_texts.h widgets/account/account_texts.cpp
    widgets/account/current_identity_context_header.h widgets/account/current_identity_context_header.cpp
    widgets/account/current_identity_context_header_labels.cpp
    widgets/account/organization_form.h widgets/account/organization_form.cpp
    widgets/account/organization_list_model.h widgets/account/organization_list_model.cpp
    widgets/account/saved_account_list_model.h widgets/account/saved_account_list_model.cpp)
