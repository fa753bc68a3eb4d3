# Sources of the enterprise area.
