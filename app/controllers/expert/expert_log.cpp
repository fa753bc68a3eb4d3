/*
 * Defines the logging area lcExpert with the name "AiExpert".
 */
#include "controllers/expert/expert_log.h"

VELTRO_LOG_AREA(lcExpert, "AiExpert")
