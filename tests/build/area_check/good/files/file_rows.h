// A core file directly in the area folder.
#include "files/services/file_client.h"
