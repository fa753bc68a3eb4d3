/*
 * Defines the log category that the workspace views write to.
 */
#include "screens/workspace/workspace_log.h"

VELTRO_LOG_AREA(lcWorkspace, "Workspace")
