#include "kit/kit_log.h"

VELTRO_LOG_AREA(lcKit, "Kit")
