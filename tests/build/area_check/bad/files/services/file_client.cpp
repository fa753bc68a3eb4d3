#include "api/api_service.h"
#include "chat/services/chat_api.h"
#include "kit/theme.h"
#include "../account/auth.h"
