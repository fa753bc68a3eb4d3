#pragma once
// The logging area of the account views.

#include "foundation/log/logging.h"

VELTRO_DECLARE_LOG_AREA(lcAccountScreens)
