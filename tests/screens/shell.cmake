# Tests of the shell screens.
