/*
 * Defines, exactly once, the logging categories that the header declares.
 */
#include "foundation/log/logging.h"

VELTRO_LOG_AREA(lcAsync, "Async")
VELTRO_LOG_AREA(lcStore, "Store")
