# AI chat: data model, stream protocol, conversation engine, workflows, screen.
veltro_area(chat
  SOURCES
    models/chat/ai_chat_workflow_artifact.h models/chat/ai_chat_workflow_artifact.cpp
    services/chat/api_service_archive_candidates.cpp
    services/chat/api_service_workflows.cpp)
