#include "services/api/api_service.h"
#include "services/chat/chat_api.h"
#include "widgets/kit/theme.h"
#include "../account/auth.h"
