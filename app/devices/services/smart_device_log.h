#pragma once
// The logging area of the smart device pages and clients ("SmartDevices: ...").

#include "foundation/log/logging.h"

VELTRO_DECLARE_LOG_AREA(lcSmartDevices)
