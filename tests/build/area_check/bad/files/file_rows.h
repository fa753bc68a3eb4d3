// A core file directly in the area folder may not include a view.
#include "files/widgets/file_row.h"
