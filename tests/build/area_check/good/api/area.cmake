# Marks the folder as an area of the fixture.
