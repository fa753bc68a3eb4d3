# Window chrome answers of the host.
