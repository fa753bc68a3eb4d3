/*
 * Sets up the lcSmartDevices log area under the name SmartDevices.
 */
#include "services/devices/smart_device_log.h"

VELTRO_LOG_AREA(lcSmartDevices, "SmartDevices")
