# Sources of the account area: the building blocks of the sign-in, account and organization views.
target_sources(veltro_ui PRIVATE
  account/account_icons.h account/account_icons.cpp
  account/account_scope.h account/account_scope.cpp
  account/account_avatar.h account/account_avatar.cpp
  account/action_row.h account/action_row.cpp
  account/anchored_popup.h account/anchored_popup.cpp
  account/brand_mark.h account/brand_mark.cpp
  account/fit_scroll_area.h account/fit_scroll_area.cpp
  account/form_field.h account/form_field.cpp
  account/link_button.h account/link_button.cpp
  account/message_band.h account/message_band.cpp
  account/progress_ring.h account/progress_ring.cpp
  account/status_banner.h account/status_banner.cpp
  account/organization_form.h account/organization_form.cpp
  account/account_texts.h account/account_texts.cpp
  account/resend_countdown.h account/resend_countdown.cpp
  account/account_identity_card.h account/account_identity_card.cpp
  account/account_drawer.h account/account_drawer.cpp
  account/current_identity_context_header.h account/current_identity_context_header.cpp
  account/current_identity_context_header_labels.cpp)
