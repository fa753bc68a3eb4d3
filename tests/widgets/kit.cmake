# Tests of the kit widgets.
