# Tests of the update screens.
