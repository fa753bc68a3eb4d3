# Tests of the account widgets.
