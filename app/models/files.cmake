# File, upload, workflow, device and archive models.
target_sources(veltro_core PRIVATE
  picked_file.h picked_file.cpp
  hj212_model_type.h hj212_model_type.cpp
  ai_chat_workflow_artifact.h ai_chat_workflow_artifact.cpp
  external_authorization.h external_authorization.cpp)
