#pragma once
// The logging area of the expert screen ("AiExpert: ...").

#include "foundation/log/logging.h"

VELTRO_DECLARE_LOG_AREA(lcExpert)
