/*
 * Waits for the host program to end, runs an installer that was checked before and after that
 * wait, starts the host again and reports through files in the job folder. Helper::run() fixes the
 * order, and the steps share the paths and the decoded request kept in the members. A step returns
 * nothing on success or a Failure, which finish() turns into the failure file, the exit code file
 * and the return value. A failure before the host has ended returns without a restart; after that
 * point the restart is attempted whatever the installer did.
 */
#include "update_helper.h"

#include "host/system_services.h"
#include "update_request.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <thread>

namespace veltro::update {

namespace fs = std::filesystem;
namespace host = platform::host;

namespace {

void logLine(const std::string &text) { std::fprintf(stderr, "UpdateHelper: %s\n", text.c_str()); }

// For example "installer_failed:3" when the installer exits with 3, or "wait_timeout:0" where
// there is no number to tell.
std::string failureText(std::string_view code, int number) { return std::string(code) + ":" + std::to_string(number); }

// Also carries success: kExitInstalled with an empty text, for which finish() writes no failure
// file.
struct Failure {
  int exitCode;
  std::string text;  // "code:number"
};

// 0 for a plain file (no link), else the error number: ENOENT when nothing is there, EINVAL for
// anything but a plain file.
int plainFileError(const fs::path &path, std::uintmax_t *size = nullptr) {
  // symlink_status() does not follow links, so a link to a plain file ends as EINVAL below.
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (!fs::exists(status)) return ENOENT;
  if (ec) return ec.value();
  if (!fs::is_regular_file(status)) return EINVAL;
  if (size) {
    *size = fs::file_size(path, ec);
    if (ec) return ec.value();
  }
  return 0;
}

bool isPlainFileNoLink(const fs::path &path, std::uintmax_t *size = nullptr) { return plainFileError(path, size) == 0; }

bool sameFolder(const fs::path &a, const fs::path &b) {
  // equivalent() compares the folders themselves, not their spelling; a folder that cannot be
  // looked up counts as different.
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

// Serves a single run: acceptRequestPath() sets the job paths, readRequest() the rest, and later
// steps rely on both.
class Helper {
 public:
  Helper(const HelperSettings &settings) : m_settings(settings) {}

  int run(const std::vector<std::string> &arguments) {
    if (arguments.size() != 1) {
      logLine("expects exactly one argument, the request file");
      return kExitUsage;
    }
    // Without a trustworthy job folder there is nowhere to report to: the exit code says it all.
    if (!acceptRequestPath(arguments.front())) {
      logLine("the request file's path is not acceptable");
      return kExitRequestInvalid;
    }

    int error = 0;
    host::NamedMutex::Outcome outcome;
    // Taken before the request is read, so a second helper stops at "helper_busy:0" without
    // checking or running anything.
    host::NamedMutex setup = host::NamedMutex::create(host::kSetupMutex, outcome, &error);
    if (outcome == host::NamedMutex::Outcome::AlreadyExists) return finish({kExitHelperBusy, failureText("helper_busy", 0)});
    if (outcome == host::NamedMutex::Outcome::Failed)
      return finish({kExitHelperBusy, failureText("helper_mutex_failed", error)});

    // readRequest() has to come first, as the two checks use the paths it sets.
    if (auto failure = readRequest()) return finish(*failure);
    if (auto failure = checkProgram()) return finish(*failure);
    if (auto failure = checkInstaller("installer_invalid")) return finish(*failure);

    // Written only once every check has passed, so a bad request or installer is reported without
    // "ready" ever appearing.
    if (!host::writeFileAtomically(m_job / kReadyFileName, "ready", true, &error))
      return finish({kExitStatusWriteFailed, failureText("ready_write_failed", error)});

    if (auto failure = waitForHostExit()) return finish(*failure);

    // From here on the host has ended: whatever happens, it is started again. The installer is held
    // from this check to its start, so the file that runs is the one checked here.
    int holdError = 0;
    std::optional<host::HeldProgram> held = host::HeldProgram::hold(m_installer, &holdError);
    // The first failure is kept and skips the steps after it; this also ensures that held is
    // dereferenced only when it has a value.
    std::optional<Failure> result;
    if (!held) result = Failure{kExitInstallerInvalid, failureText("installer_changed", holdError)};
    if (!result) result = checkInstaller("installer_changed", &*held);
    if (!result) result = runInstaller(*held);
    held.reset();
    setup.release();  // a host started while this mutex exists would end at once
    // The restart runs even when result is already set, but its failure is reported only if
    // nothing failed earlier: a failed installer followed by a failed restart is reported as
    // "installer_failed".
    if (auto restartFailure = restartProgram(); restartFailure && !result) result = restartFailure;
    return finish(result.value_or(Failure{kExitInstalled, {}}));
  }

 private:
  bool acceptRequestPath(const std::string &argument) {
    if (!isAcceptablePath(argument)) return false;
    const fs::path request = host::pathFromUtf8(argument);
    if (request.filename() != fs::path(kRequestFileName)) return false;
    const fs::path job = request.parent_path();
    const std::string jobName = host::pathToUtf8(job.filename());
    // The prefix alone is not enough; at least one more character must follow it.
    if (!jobName.starts_with(kJobFolderPrefix) || jobName.size() == kJobFolderPrefix.size()) return false;
    std::error_code ec;
    // A link to a folder is refused, because the link itself is examined.
    if (!fs::is_directory(fs::symlink_status(job, ec)) || ec) return false;
    // Set only after every test has passed. finish() writes into m_job, so run() must not call it
    // before this point.
    m_request = request;
    m_job = job;
    return true;
  }

  std::optional<Failure> readRequest() {
    std::uintmax_t size = 0;
    // The size limit is applied before the whole file is read into memory.
    if (!isPlainFileNoLink(m_request, &size) || size > kMaxRequestBytes)
      return Failure{kExitRequestInvalid, failureText("request_invalid", 0)};
    std::ifstream in(m_request, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be opened gives no bytes and leaves the stream failed, which is caught
    // here before decoding.
    if (!in.good() && !in.eof()) return Failure{kExitRequestInvalid, failureText("request_unreadable", errno)};
    RequestProblem problem = RequestProblem::None;
    auto request = decodeUpdateRequest(bytes, &problem);
    if (!request) {
      // The precise problem goes to the log only; the failure file gets the general
      // "request_invalid:0".
      logLine("request refused: " + std::string(requestProblemName(problem)));
      return Failure{kExitRequestInvalid, failureText("request_invalid", 0)};
    }
    m_parsed = *request;
    m_installer = host::pathFromUtf8(m_parsed.installerPath);
    m_program = host::pathFromUtf8(m_parsed.programPath);
    // The installer lies beside the job folder, as the application placed both.
    if (!sameFolder(m_installer.parent_path(), m_job.parent_path()))
      return Failure{kExitRequestInvalid, failureText("installer_outside_job", 0)};
    return std::nullopt;
  }

  // An empty programFolder, as when the helper could not find its own path, refuses every program.
  std::optional<Failure> checkProgram() {
    // Only the host program beside this helper is ever started again.
    if (m_program.filename() != fs::path(hostProgramFileName()) || m_settings.programFolder.empty() ||
        !sameFolder(m_program.parent_path(), m_settings.programFolder) || !isPlainFileNoLink(m_program))
      return Failure{kExitRequestInvalid, failureText("program_invalid", 0)};
    return std::nullopt;
  }

  // By its path before "ready"; through the held file once the host has ended.
  std::optional<Failure> checkInstaller(std::string_view code, const host::HeldProgram *held = nullptr) {
    std::uintmax_t size = 0;
    if (!held) {
      // The number tells the cases apart: "installer_invalid:2" is a missing file (ENOENT),
      // "installer_invalid:0" one whose size or digest differs.
      if (const int error = plainFileError(m_installer, &size); error != 0)
        return Failure{kExitInstallerInvalid, failureText(code, error)};
      if (size != m_parsed.installerSize) return Failure{kExitInstallerInvalid, failureText(code, 0)};
    }
    std::uint64_t hashed = 0;
    int error = 0;
    const auto digest = held ? held->sha256(&hashed, &error) : host::sha256File(m_installer, &hashed, &error);
    if (!digest) return Failure{kExitInstallerInvalid, failureText(code, error)};
    // The count of hashed bytes is compared as well: it is the only size test for a held file, and
    // covers a change since the first look at the path.
    if (hashed != m_parsed.installerSize || *digest != m_parsed.installerSha256)
      return Failure{kExitInstallerInvalid, failureText(code, 0)};
    // Starts empty, which is why an empty publisher in the settings is refused below instead of
    // being compared: two empty strings would match.
    std::string publisher;
    const host::SignatureCheck signature = held ? held->verifySignature(&error, &publisher)
                                                : host::verifyProgramSignature(m_installer, &error, &publisher);
    // With requireSignature off, an Untrusted result still goes on to the publisher test.
    // NotAvailable passes over both tests, leaving size and digest to decide.
    if (signature == host::SignatureCheck::Untrusted && m_settings.requireSignature)
      return Failure{kExitInstallerInvalid, failureText("installer_signature", error)};
    // Trusted is not enough: any publisher can buy a certificate the system trusts.
    if (signature != host::SignatureCheck::NotAvailable && m_settings.requirePublisher &&
        (m_settings.publisher.empty() || publisher != m_settings.publisher)) {
      logLine("installer signed by another publisher: " + publisher);
      return Failure{kExitInstallerInvalid, failureText("installer_publisher", 0)};
    }
    return std::nullopt;
  }

  // Only the file's presence counts, not its content; a lookup that fails counts as no
  // cancellation.
  [[nodiscard]] bool cancelRequested() const {
    std::error_code ec;
    return fs::exists(fs::symlink_status(m_job / kCancelFileName, ec));
  }

  // Both signs must be gone: the process named in the request, and the running mutex, which a host
  // under another process id may still hold.
  [[nodiscard]] bool hostEnded() const {
    return !host::processAlive(m_parsed.hostProcessId) && !host::NamedMutex::exists(host::kRunningMutex);
  }

  std::optional<Failure> waitForHostExit() {
    // The steady clock keeps the limit right when the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + m_settings.exitWaitLimit;
    for (;;) {
      if (cancelRequested()) return Failure{kExitCancelled, failureText("cancelled", 0)};
      // Tested before the deadline, so a host found ended on the last pass counts as ended, not as
      // timed out.
      if (hostEnded()) break;
      if (std::chrono::steady_clock::now() >= deadline) return Failure{kExitWaitTimedOut, failureText("wait_timeout", 0)};
      std::this_thread::sleep_for(m_settings.pollInterval);
    }
    // A "cancel" written just before the host ended still counts.
    if (cancelRequested()) return Failure{kExitCancelled, failureText("cancelled", 0)};
    return std::nullopt;
  }

  std::optional<Failure> runInstaller(const host::HeldProgram &held) {
    int error = 0;
    logLine("running the installer");
    // An empty result means the installer did not start. Any nonzero code is a failure; it goes
    // into the text, while the helper exits with kExitInstallerFailed.
    const auto code = held.run(installerArguments(), m_installer.parent_path(), &error);
    if (!code) return Failure{kExitInstallerStartFailed, failureText("installer_start_failed", error)};
    if (*code != 0) return Failure{kExitInstallerFailed, failureText("installer_failed", *code)};
    return std::nullopt;
  }

  std::optional<Failure> restartProgram() {
    int error = 0;
    // Only the start is checked, not whether the program keeps running.
    if (!host::startDetachedProcess(m_program, {}, m_program.parent_path(), &error))
      return Failure{kExitRestartFailed, failureText("restart_failed", error)};
    return std::nullopt;
  }

  // The reason is written before the exit code, so whoever waits for the exit code file can then
  // look for the failure file. Failed writes are only logged and do not change the returned code.
  int finish(const Failure &result) {
    int error = 0;
    if (!result.text.empty()) {
      logLine("failed: " + result.text);
      // A reason the application recorded first stays.
      if (!host::writeFileAtomically(m_job / kFailureFileName, result.text, false, &error) &&
          !host::isFileExistsError(error))
        logLine("could not write the failure file: " + std::to_string(error));
    }
    if (!host::writeFileAtomically(m_job / kExitCodeFileName, std::to_string(result.exitCode), true, &error))
      logLine("could not write the exit code file: " + std::to_string(error));
    return result.exitCode;
  }

  // A reference, not a copy: the settings must outlive the Helper, which holds as both live within
  // runUpdateHelper().
  const HelperSettings &m_settings;
  fs::path m_request;
  fs::path m_job;
  UpdateRequest m_parsed;
  fs::path m_installer;
  fs::path m_program;
};

}  // namespace

// Built once on the first call, so the returned reference stays valid. The silent switches matter
// because nobody is expected to answer dialogs.
const std::vector<std::string> &installerArguments() {
  static const std::vector<std::string> arguments = {"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/SP-",
                                                     "/VELTROUPDATE=1"};
  return arguments;
}

// checkProgram() compares the request's file name with this exactly, including case.
std::string_view hostProgramFileName() {
#if defined(_WIN32)
  return "corvalane.exe";
#else
  return "corvalane";
#endif
}

int runUpdateHelper(const std::vector<std::string> &arguments, const HelperSettings &settings) {
  Helper helper(settings);
  return helper.run(arguments);
}

}  // namespace veltro::update
