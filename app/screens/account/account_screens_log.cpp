/*
 * Defines the log area lcAccountScreens under the name AccountViews.
 */
#include "screens/account/account_screens_log.h"

VELTRO_LOG_AREA(lcAccountScreens, "AccountViews")
