#pragma once
// The logging area of the host program: "Host: message".
#include "foundation/log/logging.h"

VELTRO_DECLARE_LOG_AREA(lcHost)
