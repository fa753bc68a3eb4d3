# Sources of the files area.
