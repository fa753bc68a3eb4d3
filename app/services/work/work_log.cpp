/*
 * Defines the log area lcWork under the name "Work".
 */
#include "services/work/work_log.h"

VELTRO_LOG_AREA(lcWork, "Work")
