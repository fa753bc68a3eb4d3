# Sources of the update area.
