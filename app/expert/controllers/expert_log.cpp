/*
 * Defines the logging area that the header declares, named "AiExpert".
 */
#include "expert/controllers/expert_log.h"

VELTRO_LOG_AREA(lcExpert, "AiExpert")
