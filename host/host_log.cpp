#include "host_log.h"

VELTRO_LOG_AREA(lcHost, "Host")
