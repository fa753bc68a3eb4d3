#pragma once
// The logging area of the chat's views and screens ("AiChatView: ...").

#include "foundation/log/logging.h"

VELTRO_DECLARE_LOG_AREA(lcChatWidgets)
