#pragma once
// Libraries of the program that are loaded when first used rather than at start (Qt Multimedia's
// players and recorder, the HTTP transport): found beside the program, never unloaded. A missing
// library is no error; the caller then goes without, as a build without it would.

#include <QString>

namespace veltro::modules {

// The function `symbol` of the program's library `name` ("veltro_call_audio"), loading it on the
// first call; nullptr when the library or the function is missing (the reason goes to the log once).
[[nodiscard]] void *programModuleFunction(const QString &name, const char *symbol);

}  // namespace veltro::modules
