// In the folder of area "files" but not one of its sources.
