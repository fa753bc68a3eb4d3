/*
 * Defines the two logging areas that the shell's header declares.
 */
#include "shell/widgets/shell_log.h"

VELTRO_LOG_AREA(lcShell, "Shell")
VELTRO_LOG_AREA(lcRoutes, "Routes")
