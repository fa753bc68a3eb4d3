// veltro_update_helper_8250: installs a downloaded update once the host program has closed and starts
// it again. Exactly one argument: the path of the request file in the job folder.
#include "host/system_services.h"
#include "update_helper.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

int runHelper(std::vector<std::string> arguments) {
  veltro::update::HelperSettings settings;
  if (const auto self = veltro::platform::host::currentExecutablePath()) settings.programFolder = self->parent_path();
  settings.publisher = VELTRO_UPDATE_PUBLISHER;
#if defined(VELTRO_UPDATE_HELPER_UNSIGNED_INSTALLERS)
  settings.requireSignature = false;
  settings.requirePublisher = false;
#elif defined(VELTRO_UPDATE_HELPER_UNTRUSTED_SIGNERS)
  // The Wine check's signed fake installers: a signer of its own, which no system trusts.
  settings.requireSignature = false;
#endif
  return veltro::update::runUpdateHelper(arguments, settings);
}

}  // namespace

#if defined(_WIN32)
// The wide command line: paths outside the ANSI code page arrive intact, as UTF-8 for the helper.
int wmain(int argc, wchar_t **argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(veltro::platform::host::pathToUtf8(std::filesystem::path(argv[i])));
  return runHelper(std::move(arguments));
}
#else
int main(int argc, char **argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return runHelper(std::move(arguments));
}
#endif
