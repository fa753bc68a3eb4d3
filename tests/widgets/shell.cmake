# Tests of the shell widgets.
