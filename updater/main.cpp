// veltro_update_helper_8250: installs a downloaded update once the host program has closed and starts
// it again. Exactly one argument: the path of the request file in the job folder.
#include "host/system_services.h"
#include "update_helper.h"

#include <string>
#include <vector>

int main(int argc, char **argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  veltro::update::HelperSettings settings;
  if (const auto self = veltro::platform::host::currentExecutablePath()) settings.programFolder = self->parent_path();
  return veltro::update::runUpdateHelper(arguments, settings);
}
