# The AI expert screen: guest and member access, the turn stream and its resume, snapshots and
# cloud history, answer playback and rendering, and the knowledge-base answer actions.
veltro_area(expert
  USES account shell files chat
  SOURCES
    models/ai_expert_models.h models/ai_expert_models.cpp
    models/ai_expert_text.h models/ai_expert_text.cpp
    services/ai_expert_api.h services/ai_expert_api.cpp
    services/ai_expert_storage.h services/ai_expert_storage.cpp
    controllers/expert_log.h controllers/expert_log.cpp
    controllers/ai_expert_screen_state.h controllers/ai_expert_screen_state.cpp
    controllers/ai_expert_answer_actions.cpp
    widgets/ai_expert_icons.h widgets/ai_expert_icons.cpp
    widgets/ai_expert_markdown.h widgets/ai_expert_markdown.cpp
    widgets/ai_expert_message_model.h widgets/ai_expert_message_model.cpp
    widgets/ai_expert_message_view.h widgets/ai_expert_message_view.cpp
    widgets/ai_expert_sections.h widgets/ai_expert_sections.cpp
    screens/ai_expert_screen.h screens/ai_expert_screen.cpp
    screens/ai_expert_dialogs.h screens/ai_expert_dialogs.cpp)
