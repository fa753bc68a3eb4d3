# Tests of the file, workflow and device models.
add_veltro_test(models_files_test SOURCES files_models_test.cpp)
