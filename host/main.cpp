// corvalane: the host program. It starts the application module with its arguments.
#include "app_entry.h"

int main(int argc, char **argv) { return veltro::runApplication(argc, argv); }
