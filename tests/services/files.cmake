# Tests of the files services.
