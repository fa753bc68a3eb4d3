/*
 * Defines the log area that the workspace's views pass to detached tasks.
 */
#include "workspace/screens/workspace_log.h"

VELTRO_LOG_AREA(lcWorkspace, "Workspace")
