#include "files/screens/file_page.h"
#include "app_entry.h"
