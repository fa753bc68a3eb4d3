#pragma once
// Logging areas of the application shell.

#include "foundation/log/logging.h"

VELTRO_DECLARE_LOG_AREA(lcShell)
VELTRO_DECLARE_LOG_AREA(lcRoutes)
