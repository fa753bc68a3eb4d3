#pragma once
// The update helper's work: check the request and the installer, say "ready", wait for the host to
// end (or for "cancel"), run the installer silently, record the result and start the program again.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace veltro::update {

// The helper's exit codes, also written into "helper-exit-code".
enum HelperExitCode : int {
  kExitInstalled = 0,
  kExitUsage = 1,
  kExitRequestInvalid = 2,
  kExitInstallerInvalid = 3,
  kExitHelperBusy = 4,
  kExitCancelled = 5,
  kExitWaitTimedOut = 6,
  kExitInstallerStartFailed = 7,
  kExitInstallerFailed = 8,
  kExitRestartFailed = 9,
  kExitStatusWriteFailed = 10,
};

struct HelperSettings {
  std::chrono::milliseconds pollInterval{100};
  // The host gets this long to close after "ready"; a helper never waits for ever.
  std::chrono::milliseconds exitWaitLimit{std::chrono::minutes(10)};
  // The folder that the program to start again must be in: the helper's own.
  std::filesystem::path programFolder;
  // Where the system can check publisher signatures (Windows), an installer must carry a trusted one.
  // Only the helpers built for the Wine check of fake installers turn this off.
  bool requireSignature = true;
  // And it must be signed by this publisher (the signer's name in its certificate, UTF-8; the build
  // setting VELTRO_UPDATE_PUBLISHER): any other signer the system trusts is refused. An empty name
  // refuses every installer. Off only for the Wine check's unsigned fake installers.
  bool requirePublisher = true;
  std::string publisher;
};

// The installer's silent switches, "/VELTROUPDATE=1" last.
[[nodiscard]] const std::vector<std::string> &installerArguments();
// The file name of the host program on this system.
[[nodiscard]] std::string_view hostProgramFileName();

// `arguments` without the helper's own name. Answers the exit code.
int runUpdateHelper(const std::vector<std::string> &arguments, const HelperSettings &settings);

}  // namespace veltro::update
