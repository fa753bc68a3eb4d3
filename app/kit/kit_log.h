#pragma once
// Logging area of the UI kit.

#include "foundation/log/logging.h"

VELTRO_DECLARE_LOG_AREA(lcKit)
