#pragma once
#include "foundation/log/logging.h"

VELTRO_DECLARE_LOG_AREA(lcMonitoring)
