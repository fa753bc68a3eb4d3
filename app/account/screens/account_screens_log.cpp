/*
 * Defines the log area that the account views write to.
 */
#include "account/screens/account_screens_log.h"

VELTRO_LOG_AREA(lcAccountScreens, "AccountViews")
