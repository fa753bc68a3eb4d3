#pragma once
// The logging area of the enterprise work service ("Work: ...").

#include "foundation/log/logging.h"

VELTRO_DECLARE_LOG_AREA(lcWork)
