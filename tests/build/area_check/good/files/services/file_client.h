#pragma once
#include "foundation/json/json.h"
#include "account/models/user_info.h"
#include "api/api_service.h"
#include "files/services/file_cache.h"
#include <QString>
