# The AI expert screen: guest and member access, the turn stream and its resume, snapshots and
# cloud history, answer playback and rendering, and the knowledge-base answer actions.
veltro_area(expert
  USES account shell files chat
  SOURCES
    models/expert/ai_expert_models.h models/expert/ai_expert_models.cpp
    models/expert/ai_expert_text.h models/expert/ai_expert_text.cpp
    services/expert/ai_expert_api.h services/expert/ai_expert_api.cpp
    services/expert/ai_expert_storage.h services/expert/ai_expert_storage.cpp
    controllers/expert/expert_log.h controllers/expert/expert_log.cpp
    controllers/expert/ai_expert_screen_state.h controllers/expert/ai_expert_screen_state.cpp
    controllers/expert/ai_expert_answer_actions.cpp
    widgets/expert/ai_expert_icons.h widgets/expert/ai_expert_icons.cpp
    widgets/expert/ai_expert_markdown.h widgets/expert/ai_expert_markdown.cpp
    widgets/expert/ai_expert_message_model.h widgets/expert/ai_expert_message_model.cpp
    widgets/expert/ai_expert_message_view.h widgets/expert/ai_expert_message_view.cpp
    widgets/expert/ai_expert_sections.h widgets/expert/ai_expert_sections.cpp
    screens/expert/ai_expert_screen.h screens/expert/ai_expert_screen.cpp
    screens/expert/ai_expert_dialogs.h screens/expert/ai_expert_dialogs.cpp)
