# Tests of the enterprise services.
