#include "screens/files/file_page.h"
#include "app_entry.h"
