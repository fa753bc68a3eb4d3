# EIA review, recharge, external authorizations and read-once.
veltro_area(eia
  USES account shell members files
  SOURCES
    models/external_authorization.h models/external_authorization.cpp
    models/external_authorization_texts.h models/external_authorization_texts.cpp
    models/eia_review_links.h models/eia_review_links.cpp
    models/eia_review_projects.h models/eia_review_projects.cpp
    services/eia_api.h services/eia_api.cpp
    services/eia_report_actions_service.h services/eia_report_actions_service.cpp
    services/payment_service.h services/payment_service.cpp
    services/secure_read_once_service.h services/secure_read_once_service.cpp
    controllers/eia_review_screen_state.h controllers/eia_review_screen_state.cpp
    screens/eia_review_result_page.h screens/eia_review_result_page.cpp
    controllers/eia_recharge_state.h controllers/eia_recharge_state.cpp
    screens/eia_recharge_screen.h screens/eia_recharge_screen.cpp
    screens/eia_review_screen.h screens/eia_review_screen.cpp
    controllers/external_authorization_workspace_state.h controllers/external_authorization_workspace_state.cpp
    screens/external_authorization_workspace_screen.h screens/external_authorization_workspace_screen.cpp
    screens/secure_read_once_screen.h screens/secure_read_once_screen.cpp)
