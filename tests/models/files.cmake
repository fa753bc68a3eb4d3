# Tests of the file, workflow and device models.
