#pragma once
// Logging area of the device pages.

#include "foundation/log/logging.h"

VELTRO_DECLARE_LOG_AREA(lcDevicesScreens)
