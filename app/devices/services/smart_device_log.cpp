/*
 * Defines the logging area that the header only declares.
 */
#include "devices/services/smart_device_log.h"

VELTRO_LOG_AREA(lcSmartDevices, "SmartDevices")
