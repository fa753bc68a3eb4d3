# Tests of the account and organization models.
add_veltro_test(models_account_test SOURCES account_models_test.cpp account_models_checks.cpp)
add_veltro_test(models_organization_test SOURCES organization_models_test.cpp)
