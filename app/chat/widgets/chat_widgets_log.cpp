/*
 * Defines the logging area lcChatWidgets, which the chat's widget sources share.
 */
#include "chat/widgets/chat_widgets_log.h"

VELTRO_LOG_AREA(lcChatWidgets, "AiChatView")
