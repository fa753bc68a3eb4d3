# Account models and endpoints, the account state (sign-in, identity contexts, saved accounts,
# organization workspaces) and the account views.
veltro_area(account
  SOURCES
    models/account_json_readers.h models/account_json_readers.cpp
    models/agreement_consent_payload.h models/agreement_consent_payload.cpp
    models/annual_review_prompt.h models/annual_review_prompt.cpp
    models/organization_announcement.h models/organization_announcement.cpp
    models/organization_invite.h models/organization_invite.cpp
    models/organization_json_readers.h models/organization_json_readers.cpp
    models/organization_member.h models/organization_member.cpp
    models/organization_member_directory.h models/organization_member_directory.cpp
    models/organization_member_role.h models/organization_member_role.cpp
    models/organization_workspace.h models/organization_workspace.cpp
    models/organization_workspace_snapshot.h models/organization_workspace_snapshot.cpp
    models/user_api_compatibility.h models/user_api_compatibility.cpp
    models/user_identity_context.h models/user_identity_context.cpp
    models/user_info.h models/user_info.cpp
    models/user_permission_summary.h models/user_permission_summary.cpp
    models/user_quota.h models/user_quota.cpp
    services/account_session_store.h services/account_session_store.cpp
    services/account_api.h services/account_api.cpp
    services/enterprise_workspace_setup.h
    providers/account_facet.h providers/account_facet.cpp
    providers/account_state_internal.h providers/account_state_internal.cpp
    providers/auth_provider.h providers/auth_provider.cpp
    providers/person_names.h providers/person_names.cpp
    providers/identity_context_state.h providers/identity_context_state.cpp
    providers/identity_payload_readers.h providers/identity_payload_readers.cpp
    providers/organization_members_state.h providers/organization_members_state.cpp
    providers/organization_workspace_lists.h providers/organization_workspace_lists.cpp
    providers/organization_workspace_state.h providers/organization_workspace_state.cpp
    providers/saved_accounts_state.h providers/saved_accounts_state.cpp
    providers/session_state.h providers/session_state.cpp
    permission_gate.h permission_gate.cpp
    screens/account_panel.h screens/account_panel.cpp
    screens/account_routes.h
    screens/account_screens_log.h screens/account_screens_log.cpp
    screens/connected_enterprise_home_screen.h screens/connected_enterprise_home_screen.cpp
    screens/enterprise_product_gate.h screens/enterprise_product_gate.cpp
    screens/find_account_dialog.h screens/find_account_dialog.cpp
    screens/login_dialog.h screens/login_dialog.cpp
    screens/organization_views.h screens/organization_views.cpp
    screens/organization_workspace_gate.h screens/organization_workspace_gate.cpp
    screens/organization_workspace_menu.h screens/organization_workspace_menu.cpp
    widgets/account_avatar.h widgets/account_avatar.cpp
    widgets/account_drawer.h widgets/account_drawer.cpp
    widgets/account_identity_card.h widgets/account_identity_card.cpp
    widgets/account_texts.h widgets/account_texts.cpp
    widgets/current_identity_context_header.h widgets/current_identity_context_header.cpp
    widgets/current_identity_context_header_labels.cpp
    widgets/organization_form.h widgets/organization_form.cpp
    widgets/organization_list_model.h widgets/organization_list_model.cpp
    widgets/saved_account_list_model.h widgets/saved_account_list_model.cpp)
