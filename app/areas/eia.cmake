# EIA review, recharge, external authorizations and read-once.
veltro_area(eia
  USES account shell members files
  SOURCES
    models/eia/external_authorization.h models/eia/external_authorization.cpp
    models/eia/external_authorization_texts.h models/eia/external_authorization_texts.cpp
    models/eia/eia_review_links.h models/eia/eia_review_links.cpp
    models/eia/eia_review_projects.h models/eia/eia_review_projects.cpp
    services/eia/eia_api.h services/eia/eia_api.cpp
    services/eia/eia_report_actions_service.h services/eia/eia_report_actions_service.cpp
    services/eia/payment_service.h services/eia/payment_service.cpp
    services/eia/secure_read_once_service.h services/eia/secure_read_once_service.cpp
    screens/eia/eia_review_screen_state.h screens/eia/eia_review_screen_state.cpp
    screens/eia/eia_review_result_page.h screens/eia/eia_review_result_page.cpp
    screens/eia/eia_recharge_state.h screens/eia/eia_recharge_state.cpp
    screens/eia/eia_recharge_screen.h screens/eia/eia_recharge_screen.cpp
    screens/eia/eia_review_screen.h screens/eia/eia_review_screen.cpp
    screens/eia/external_authorization_workspace_state.h screens/eia/external_authorization_workspace_state.cpp
    screens/eia/external_authorization_workspace_screen.h screens/eia/external_authorization_workspace_screen.cpp
    screens/eia/secure_read_once_screen.h screens/eia/secure_read_once_screen.cpp)
