#include "app_context.h"
#include "file_page.h"
#include "services/files/file_client.h"
#include "widgets/kit/theme.h"
