# Account state and the placeholder upload queue.
target_sources(veltro_core PRIVATE upload_provider.h upload_provider.cpp)
