/*
 * Defines the lcWork logging area that work_log.h declares, under the name "Work".
 */
#include "work/services/work_log.h"

VELTRO_LOG_AREA(lcWork, "Work")
