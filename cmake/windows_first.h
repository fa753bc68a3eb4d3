// Included first in every source of the Windows build: Qt declares QDebug << MSG with MSG only
// forward-declared, and nlohmann::json's implicit conversions then ask whether MSG can be made.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
