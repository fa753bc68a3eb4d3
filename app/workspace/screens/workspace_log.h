#pragma once
// The logging area of the enterprise workspace.

#include "foundation/log/logging.h"

VELTRO_DECLARE_LOG_AREA(lcWorkspace)
