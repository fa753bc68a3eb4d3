/*
 * Defines the logging area for the device pages, named Devices.
 */
#include "devices/screens/devices_screens_log.h"

VELTRO_LOG_AREA(lcDevicesScreens, "Devices")
