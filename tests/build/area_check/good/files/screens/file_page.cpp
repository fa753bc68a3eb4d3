#include "app_context.h"
#include "file_page.h"
#include "files/services/file_client.h"
#include "kit/theme.h"
