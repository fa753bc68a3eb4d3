# Tests of the update services: the manifest and its feed, the resumable download, the Windows
# hand-over and clean-up, the coordinator and the update checks, and the release history.
add_veltro_test(update_manifest_test SOURCES update_manifest_test.cpp)
add_veltro_test(update_download_test SOURCES update_download_test.cpp)
add_veltro_test(update_handover_test SOURCES update_handover_test.cpp)
add_veltro_test(update_coordinator_test SOURCES update_coordinator_test.cpp)
add_veltro_test(release_history_test SOURCES release_history_test.cpp)
