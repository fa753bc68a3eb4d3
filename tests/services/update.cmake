# Tests of the update services.
