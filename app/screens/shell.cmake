# Sources of the shell area.
