// A file of area "files" put into the folder of area "chat".
#include "files/services/file_client.h"
