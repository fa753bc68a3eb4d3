#pragma once
#include "foundation/json/json.h"
#include "models/account/user_info.h"
#include "services/api/api_service.h"
#include "services/files/file_cache.h"
#include <QString>
