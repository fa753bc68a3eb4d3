# AI chat: data model, stream protocol, conversation engine, workflows, screen.
veltro_area(chat
  SOURCES
    models/chat/ai_chat_workflow_artifact.h models/chat/ai_chat_workflow_artifact.cpp
    services/chat/chat_api.h services/chat/chat_api.cpp
    services/chat/chat_api_archive_candidates.cpp)
