# File, upload, workflow, device and archive models.
