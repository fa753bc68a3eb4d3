// The Windows system services and the update helper as a process, run under Wine: request checks,
// "ready", "cancel", a failing installer, signatures, exit codes and the restart.
#include "host/system_services.h"
#include "update_helper.h"
#include "update_request.h"

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace ph = veltro::platform::host;
namespace update = veltro::update;

namespace {

// Shared by CHECK, CHECK_EQ and wmain: a failed check adds one and the test runs on. wmain
// compares the count before and after a test to print PASS or FAIL, and derives the exit code from
// the total.
int g_failures = 0;

// A failed check does not leave the test, so later code must guard what it dereferences, as in
// `digest && *digest == ...`. The do/while makes the macro a single statement. A comma outside
// round parentheses would split the argument, so a braced list needs an extra pair around it.
#define CHECK(condition)                                                            \
  do {                                                                              \
    if (!(condition)) {                                                             \
      std::fprintf(stderr, "FAIL %s:%d: %s\n", __FILE__, __LINE__, #condition);     \
      ++g_failures;                                                                 \
    }                                                                               \
  } while (0)

// Each operand is evaluated once and copied, which matters for calls that wait, such as
// exitCode(), and for temporaries. Both types need operator<< for the message.
#define CHECK_EQ(actual, expected)                                                                         \
  do {                                                                                                     \
    const auto a_ = (actual);                                                                              \
    const auto e_ = (expected);                                                                            \
    if (!(a_ == e_)) {                                                                                     \
      std::ostringstream s_;                                                                               \
      s_ << a_ << " != " << e_;                                                                            \
      std::fprintf(stderr, "FAIL %s:%d: %s == %s (%s)\n", __FILE__, __LINE__, #actual, #expected, s_.str().c_str()); \
      ++g_failures;                                                                                        \
    }                                                                                                      \
  } while (0)

// A view, not a copy: the text must outlive the span. Going through string_view drops the
// terminating zero of a literal, so bytesOf("abc") is 3 bytes.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

// A missing or unreadable file gives an empty string, so polls may compare the content without
// first asking whether the file exists.
std::string readFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Empty content still creates the file; the release files that end a fake host are made this way.
void writeFile(const fs::path &path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Polls, without a fixed sleep of the test's own, until `done` holds or `ms` have passed.
bool waitFor(const std::function<bool()> &done, int ms = 20000) {
  // Counts only the sleeps, so a slow `done` makes the real wait longer. The default of 20000 ms
  // is 400 rounds of 50 ms.
  for (int waited = 0; waited < ms; waited += 50) {
    if (done()) return true;
    Sleep(50);
  }
  // One more look after the last sleep, for a condition that came true during it.
  return done();
}

// The fake programs and the helper builds are expected beside the test's own executable and are
// copied from there.
fs::path binFolder() { return ph::currentExecutablePath()->parent_path(); }

// Owns the process handle of a child. A child still running when the object goes out of scope is
// killed, so a failed test does not leave it holding the running mutex for the next one.
struct Process {
  PROCESS_INFORMATION info{};
  bool started = false;

  Process(const fs::path &program, const std::vector<std::wstring> &arguments) {
    std::wstring line = L"\"" + program.wstring() + L"\"";
    // Plain quoting: an argument must not hold a quote or end in a backslash, which would escape
    // the closing quote. The program's path is argv[0], so {L"hold", file} reaches the fake host
    // as argc == 3.
    for (const auto &a : arguments) line += L" \"" + a + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // CreateProcessW may write into the command line, hence the mutable buffer of `line`. No
    // handles are inherited, and the thread handle is closed at once because nothing uses it.
    started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info);
    if (started) CloseHandle(info.hThread);
  }
  ~Process() {
    if (!started) return;
    // A zero timeout only asks for the state: WAIT_TIMEOUT means still running.
    if (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info.hProcess, 99);
    CloseHandle(info.hProcess);
  }
  [[nodiscard]] bool running() const { return started && WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT; }
  // Waits up to `ms` for the end. -1 stands for a process that did not start or has not ended in
  // time; the latter runs on. The code is read only after the wait, since before the end Windows
  // would report STILL_ACTIVE (259).
  int exitCode(DWORD ms = 30000) {
    if (!started || WaitForSingleObject(info.hProcess, ms) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    return static_cast<int>(code);
  }
  // Zero if the start failed, as `info` is zero-initialised. It stays usable after the process has
  // ended: the open handle keeps Windows from giving the id to another process.
  [[nodiscard]] ph::ProcessId pid() const { return info.dwProcessId; }
};

fs::path freshFolder(const std::wstring &name) {
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  // The test's process id is part of the path, so runs at the same time do not share folders.
  // Within one run the same name gives the same folder, emptied again.
  const fs::path folder = fs::path(temp) / (L"veltro-win32-check-" + std::to_wstring(GetCurrentProcessId())) / name;
  std::error_code ec;
  // Errors while removing leftovers are ignored, but create_directories throws if the folder
  // cannot be made.
  fs::remove_all(folder, ec);
  fs::create_directories(folder);
  return folder;
}

// A job as the application lays it out, the helper and a fake host program in an application folder,
// and a fake host that holds the running mutex until it is told to end.
struct HelperJob {
  // `job` holds request.bin and the helper's status files, `downloads` the installer and its
  // records, `app` the helper and the program. The host ends once `release` exists.
  fs::path root, app, downloads, job, installer, helper, program, release;
  std::string installerBytes;
  std::unique_ptr<Process> host;
  std::unique_ptr<Process> helperProcess;

  explicit HelperJob(const std::wstring &name, const wchar_t *helperBuild = L"veltro_update_helper_unsigned.exe",
                     const wchar_t *installerBuild = L"fake_installer.exe") {
    // The order counts: folders first, then the copies, then the host, which is started from the
    // copied program.
    root = freshFolder(name);
    // Names beyond the ANSI code page travel through the request and the command line.
    app = root / L"app";
    downloads = root / L"下载";
    job = downloads / L"windows-install-t1";
    installer = downloads / L"veltro-setup.exe";
    helper = app / L"veltro_update_helper_8250.exe";
    program = app / L"corvalane.exe";
    release = root / L"release-host";
    fs::create_directories(app);
    fs::create_directories(job);
    // Whichever build is chosen gets the same file name in the application folder, so the tests
    // differ in the helper's behaviour and not in its path.
    fs::copy_file(binFolder() / helperBuild, helper);
    fs::copy_file(binFolder() / L"fake_host.exe", program);
    fs::copy_file(binFolder() / installerBuild, installer);
    // Read from the copy, so size and digest in request() describe the very file the helper will
    // find.
    installerBytes = readFile(installer);
    // The host runs the same file that the helper later restarts. With "hold" it does not write
    // "restarted", so that file is a sign of a restart. It gives up after 1200 * 50 ms = 60 s,
    // which bounds the time a job has.
    host = std::make_unique<Process>(program, std::vector<std::wstring>{L"hold", release.wstring()});
    // The host must own the mutex before a test starts the helper; otherwise a check that the
    // helper is still waiting would race with the host's start.
    waitFor([] { return ph::NamedMutex::exists(ph::kRunningMutex); });
  }
  ~HelperJob() {
    // Lets the host end by itself; if it has not done so when `host` is reset, Process kills it.
    // For a test that already released the host this changes nothing.
    writeFile(release, "");
    helperProcess.reset();
    host.reset();
  }

  // A request that matches the job in all fields set here. Tests of refusals take it and spoil one
  // value, so the refusal can be put down to that value.
  update::UpdateRequest request() const {
    update::UpdateRequest r;
    r.hostProcessId = host->pid();
    r.installerSize = installerBytes.size();
    r.installerSha256 = *ph::sha256(bytesOf(installerBytes));
    r.installerPath = ph::pathToUtf8(installer);
    r.programPath = ph::pathToUtf8(program);
    return r;
  }
  void writeRequest(const update::UpdateRequest &r) {
    const auto bytes = update::encodeUpdateRequest(r);
    writeFile(job / L"request.bin", std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
  }
  // "<request>" stands for the path of request.bin, which callers cannot write as a default
  // argument. The new process starts before the old object is destroyed, so a caller that starts
  // the helper twice should first wait for the earlier one to end.
  void startHelper(std::vector<std::wstring> arguments = {L"<request>"}) {
    for (auto &a : arguments)
      if (a == L"<request>") a = (job / L"request.bin").wstring();
    helperProcess = std::make_unique<Process>(helper, arguments);
  }
  [[nodiscard]] bool has(const wchar_t *name) const { return fs::exists(job / name); }
  [[nodiscard]] std::string status(const wchar_t *name) const { return readFile(job / name); }
  // Also stops polling when the helper has ended, so a refusal shows at once and not after 20 s.
  // The second has() then tells "ready" from "ended without it". Needs startHelper() first.
  bool waitReady() { return waitFor([this] { return has(L"ready") || !helperProcess->running(); }) && has(L"ready"); }
};

// Services

void digests() {
  CHECK_EQ(ph::toHex(*ph::sha256(bytesOf("abc"))),
           std::string("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  // RFC 4231, case 2.
  CHECK_EQ(ph::toHex(*ph::hmacSha256(bytesOf("Jefe"), bytesOf("what do ya want for nothing?"))),
           std::string("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
  // Empty input is not an error: it has a digest of its own.
  CHECK_EQ(ph::toHex(*ph::sha256({})), std::string("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));

  const fs::path folder = freshFolder(L"digest");
  // 3 << 20 is 3,145,728 bytes. The file's digest is compared with the one taken in memory over
  // the same content.
  const std::string content(3 << 20, 'x');
  writeFile(folder / L"big", content);
  std::uint64_t size = 0;
  int error = 0;
  const auto digest = ph::sha256File(folder / L"big", &size, &error);
  CHECK(digest.has_value());
  CHECK_EQ(size, content.size());
  CHECK(digest && *digest == *ph::sha256(bytesOf(content)));
  // A folder cannot be hashed. Its error code is left open, while a missing file must give exactly
  // ERROR_FILE_NOT_FOUND.
  CHECK(!ph::sha256File(folder, &size, &error));
  CHECK(error != 0);
  CHECK(!ph::sha256File(folder / L"missing", &size, &error));
  CHECK_EQ(error, int(ERROR_FILE_NOT_FOUND));
}

void mutexes() {
  // A name of its own, apart from kRunningMutex. "Global\\" puts it in the namespace shared by all
  // sessions.
  const std::string name = "Global\\VELTRO.enterprise.Check";
  ph::NamedMutex::Outcome outcome;
  CHECK(!ph::NamedMutex::exists(name));
  ph::NamedMutex first = ph::NamedMutex::create(name, outcome);
  CHECK(outcome == ph::NamedMutex::Outcome::Created);
  CHECK(first.held());
  CHECK(ph::NamedMutex::exists(name));
  ph::NamedMutex second = ph::NamedMutex::create(name, outcome);
  CHECK(outcome == ph::NamedMutex::Outcome::AlreadyExists);
  CHECK(!second.held());
  // `second` is still in scope here. A named mutex lives until its last handle is closed, so the
  // next check also shows that an attempt ending in AlreadyExists keeps no handle open.
  first.release();
  CHECK(!ph::NamedMutex::exists(name));

  // Another process's mutex, gone with that process.
  const fs::path release = freshFolder(L"mutex") / L"release";
  {
    Process holder(binFolder() / L"fake_host.exe", {L"hold", release.wstring()});
    CHECK(waitFor([] { return ph::NamedMutex::exists(ph::kRunningMutex); }));
    ph::NamedMutex mine = ph::NamedMutex::create(ph::kRunningMutex, outcome);
    CHECK(outcome == ph::NamedMutex::Outcome::AlreadyExists);
    CHECK(ph::processAlive(holder.pid()));
    writeFile(release, "");
    // Zero also proves that the holder created the mutex itself, as the fake host returns 2
    // otherwise. exitCode() waits, so the process has ended before processAlive is asked again.
    CHECK_EQ(holder.exitCode(), 0);
    CHECK(!ph::processAlive(holder.pid()));
  }
  // Works only if neither the ended holder nor `mine`, destroyed with the block, keeps the mutex
  // open.
  ph::NamedMutex after = ph::NamedMutex::create(ph::kRunningMutex, outcome);
  CHECK(outcome == ph::NamedMutex::Outcome::Created);
}

void processes() {
  CHECK(ph::processAlive(ph::currentProcessId()));
  CHECK(!ph::processAlive(0));
  const fs::path folder = freshFolder(L"process");
  fs::copy_file(binFolder() / L"fake_installer.exe", folder / L"setup.exe");
  // Arguments reach the program exactly, whatever they hold.
  const std::vector<std::string> arguments = {"/VERYSILENT", "with space", "quote\"inside", "trailing\\", "a\\\\\"b",
                                              "中文 参数", ""};
  // The fake installer ends with the number in this file, so the 7 below must have passed through
  // runProcess.
  writeFile(folder / L"installer-exit-code", "7");
  // Starts at -1 so that the 0 checked below must have been set by the call.
  int error = -1;
  CHECK(ph::runProcess(folder / L"setup.exe", arguments, folder, &error) == std::optional<int>(7));
  CHECK_EQ(error, 0);
  std::string expected;
  // The fake installer writes one argument a line, so the empty last argument shows up as an empty
  // line. A lost or split argument would change the text.
  for (const auto &a : arguments) expected += a + "\n";
  CHECK_EQ(readFile(folder / L"installer-args"), expected);

  // A program that cannot be started gives no value at all, which keeps this apart from any exit
  // code.
  CHECK(!ph::runProcess(folder / L"missing.exe", {}, folder, &error));
  CHECK_EQ(error, int(ERROR_FILE_NOT_FOUND));
  CHECK(!ph::startDetachedProcess(folder / L"missing.exe", {}, folder, &error));
  CHECK_EQ(error, int(ERROR_FILE_NOT_FOUND));

  fs::copy_file(binFolder() / L"fake_host.exe", folder / L"corvalane.exe");
  const auto pid = ph::startDetachedProcess(folder / L"corvalane.exe", {}, folder, &error);
  CHECK(pid.has_value());
  // The start is detached, so its effect is polled for. "0\n" is the argument count, and as the
  // fake host appends, it stands for one start without arguments.
  CHECK(waitFor([&] { return readFile(folder / L"restarted") == "0\n"; }));
}

void filesAndSystem() {
  const fs::path folder = freshFolder(L"files");
  int error = 0;
  CHECK(ph::writeFileAtomically(folder / L"failure", "first", false, &error));
  // With `false` an existing file is a failure and keeps its content; with `true`, below, it is
  // replaced.
  CHECK(!ph::writeFileAtomically(folder / L"failure", "second", false, &error));
  CHECK(ph::isFileExistsError(error));
  CHECK_EQ(readFile(folder / L"failure"), std::string("first"));
  CHECK(ph::writeFileAtomically(folder / L"failure", "third", true, &error));
  CHECK_EQ(readFile(folder / L"failure"), std::string("third"));
  std::size_t entries = 0;
  // Three writes, one of them refused, must leave a single entry: no temporary file stays behind.
  for ([[maybe_unused]] const auto &entry : fs::directory_iterator(folder)) ++entries;
  CHECK_EQ(entries, std::size_t(1));

  const auto free = ph::availableBytes(folder, &error);
  CHECK(free.has_value() && *free > 0);
  CHECK(!ph::availableBytes(folder / L"missing" / L"deeper", &error));
  CHECK(error != 0);

  // An unsigned program is never trusted.
  CHECK(ph::verifyProgramSignature(binFolder() / L"fake_installer.exe", &error) == ph::SignatureCheck::Untrusted);
  CHECK(error != 0);

  // The installation's uninstall entry.
  const std::wstring key = ph::pathFromUtf8(ph::kUninstallKey).wstring();
  // Removes the current user's entry so that the lookup starts from nothing. The test writes this
  // real key and deletes it again at the end.
  RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
  CHECK(!ph::installedLocation(&error));
  HKEY handle = nullptr;
  CHECK(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr) ==
        ERROR_SUCCESS);
  // Stored with a trailing backslash and expected back without it; the Chinese characters must
  // survive as well.
  const std::wstring location = L"C:\\Program Files\\VELTRO 企业版\\";
  // The registry wants the size in bytes with the terminating zero, hence (size + 1) *
  // sizeof(wchar_t).
  RegSetValueExW(handle, L"InstallLocation", 0, REG_SZ, reinterpret_cast<const BYTE *>(location.c_str()),
                 static_cast<DWORD>((location.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(handle);
  const auto installed = ph::installedLocation(&error);
  CHECK(installed && installed->wstring() == L"C:\\Program Files\\VELTRO 企业版");
  RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
}

// The helper

void helperInstallsAndRestarts() {
  HelperJob job(L"installs");
  job.writeRequest(job.request());
  job.startHelper();
  CHECK(job.waitReady());
  CHECK_EQ(job.status(L"ready"), std::string("ready"));
  // Still waiting for the host.
  Sleep(300);
  // "ready" means the request was accepted, not that anything was installed: until the host ends
  // there must be no exit code and no installer run.
  CHECK(job.helperProcess->running());
  CHECK(!job.has(L"helper-exit-code"));
  CHECK(!fs::exists(job.downloads / L"installer-args"));
  // Ends the host, which also frees the running mutex, and so lets the helper go on.
  writeFile(job.release, "");
  CHECK_EQ(job.helperProcess->exitCode(), 0);
  CHECK_EQ(job.status(L"helper-exit-code"), std::string("0"));
  CHECK(!job.has(L"failure"));
  CHECK_EQ(readFile(job.downloads / L"installer-args"),
           std::string("/VERYSILENT\n/SUPPRESSMSGBOXES\n/NORESTART\n/SP-\n/VELTROUPDATE=1\n"));
  // Polled, because the helper may have ended before the restarted program writes its record.
  CHECK(waitFor([&] { return readFile(job.app / L"restarted") == "0\n"; }));
}

void helperHonoursCancel() {
  HelperJob job(L"cancel");
  job.writeRequest(job.request());
  job.startHelper();
  CHECK(job.waitReady());
  // The file's presence in the job folder, while the helper waits for the host, is the signal to
  // give up.
  writeFile(job.job / L"cancel", "1");
  CHECK_EQ(job.helperProcess->exitCode(), int(update::kExitCancelled));
  CHECK_EQ(job.status(L"failure"), std::string("cancelled:0"));
  CHECK_EQ(job.status(L"helper-exit-code"), std::string("5"));
  CHECK(!fs::exists(job.downloads / L"installer-args"));
  // The host was not released, so the helper must have ended because of the cancel and not because
  // the host had gone.
  CHECK(job.host->running());
  CHECK(!fs::exists(job.app / L"restarted"));
}

void helperReportsAFailingInstaller() {
  HelperJob job(L"failing");
  // Has to be there before the host is released, since the fake installer reads it from its own
  // folder when it runs.
  writeFile(job.downloads / L"installer-exit-code", "3");
  job.writeRequest(job.request());
  job.startHelper();
  CHECK(job.waitReady());
  writeFile(job.release, "");
  CHECK_EQ(job.helperProcess->exitCode(), int(update::kExitInstallerFailed));
  // The number after the colon is the installer's code, 3, while the helper's own exit code is 8.
  CHECK_EQ(job.status(L"failure"), std::string("installer_failed:3"));
  CHECK_EQ(job.status(L"helper-exit-code"), std::string("8"));
  // The program comes back all the same.
  CHECK(waitFor([&] { return fs::exists(job.app / L"restarted"); }));
}

void helperRefusesBeforeReady() {
  // `name` is also the job's folder. `spoil` has to write request.bin itself, and `failure` is the
  // expected text in the form "reason:number".
  struct Case {
    const wchar_t *name;
    std::function<void(HelperJob &)> spoil;
    int exitCode;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {L"bad-magic",
       [](HelperJob &j) {
         auto bytes = update::encodeUpdateRequest(j.request());
         bytes[0] = 'X';
         writeFile(j.job / L"request.bin", std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
       },
       update::kExitRequestInvalid, "request_invalid:0"},
      {L"wrong-digest",
       [](HelperJob &j) {
         auto r = j.request();
         // Flips one bit of the digest and leaves the size right; the next case does the reverse.
         r.installerSha256[0] ^= 1;
         j.writeRequest(r);
       },
       update::kExitInstallerInvalid, "installer_invalid:0"},
      {L"wrong-size",
       [](HelperJob &j) {
         auto r = j.request();
         r.installerSize += 1;
         j.writeRequest(r);
       },
       update::kExitInstallerInvalid, "installer_invalid:0"},
      {L"foreign-program",
       [](HelperJob &j) {
         auto r = j.request();
         // The usual file name, but in the downloads folder instead of the helper's. The exit code
         // is that of an invalid request; only the failure text names the program.
         r.programPath = ph::pathToUtf8(j.downloads / L"corvalane.exe");
         j.writeRequest(r);
       },
       update::kExitRequestInvalid, "program_invalid:0"},
  };
  for (const Case &c : cases) {
    // One job per round: its destructor ends the host and frees the running mutex, which the next
    // round's host must be able to create.
    HelperJob job(c.name);
    c.spoil(job);
    job.startHelper();
    // The host still holds the mutex here, so the helper has to refuse without waiting for it to
    // end.
    CHECK_EQ(job.helperProcess->exitCode(), c.exitCode);
    CHECK_EQ(job.status(L"failure"), c.failure);
    CHECK_EQ(job.status(L"helper-exit-code"), std::to_string(c.exitCode));
    CHECK(!job.has(L"ready"));
    CHECK(!fs::exists(job.downloads / L"installer-args"));
  }
}

void helperUsage() {
  HelperJob job(L"usage");
  job.writeRequest(job.request());
  // No argument, then two that both name a valid request: the count alone is refused.
  for (const auto &arguments : {std::vector<std::wstring>{}, std::vector<std::wstring>{L"<request>", L"<request>"}}) {
    job.startHelper(arguments);
    CHECK_EQ(job.helperProcess->exitCode(), int(update::kExitUsage));
  }
  // A usage error leaves no status in the job folder, even when the arguments point to it.
  CHECK(!job.has(L"helper-exit-code"));
}

void shippedHelperNeedsASignature() {
  HelperJob job(L"signature", L"veltro_update_helper_8250.exe");
  job.writeRequest(job.request());
  job.startHelper();
  CHECK_EQ(job.helperProcess->exitCode(), int(update::kExitInstallerInvalid));
  // The code after the colon may differ between systems, so only the reason and a code other than
  // 0 are required.
  CHECK(job.status(L"failure").starts_with("installer_signature:"));
  CHECK(job.status(L"failure") != "installer_signature:0");
  CHECK(!job.has(L"ready"));
}

// A trusted signature is not enough: the installer must be signed by the publisher the build names.
// Both fake installers carry signatures of their own (trusted by no system, which this helper build
// does not ask for); only the one of "VELTRO Update Test" runs.
void helperPinsThePublisher() {
  {
    // Each job has its own block, so that its host is gone before the next one asks for the same
    // mutex.
    HelperJob job(L"other-publisher", L"veltro_update_helper_untrusted.exe", L"fake_installer_other.exe");
    job.writeRequest(job.request());
    job.startHelper();
    CHECK_EQ(job.helperProcess->exitCode(), int(update::kExitInstallerInvalid));
    CHECK_EQ(job.status(L"failure"), std::string("installer_publisher:0"));
    CHECK(!job.has(L"ready"));
  }
  {
    HelperJob job(L"unsigned-for-pinned", L"veltro_update_helper_untrusted.exe");
    job.writeRequest(job.request());
    job.startHelper();
    CHECK_EQ(job.helperProcess->exitCode(), int(update::kExitInstallerInvalid));
    // Without a signature there is no publisher to compare, and this build gives the same reason
    // as for a wrong one.
    CHECK_EQ(job.status(L"failure"), std::string("installer_publisher:0"));
  }
  {
    HelperJob job(L"pinned-publisher", L"veltro_update_helper_untrusted.exe", L"fake_installer_pinned.exe");
    job.writeRequest(job.request());
    job.startHelper();
    CHECK(job.waitReady());
    writeFile(job.release, "");
    CHECK_EQ(job.helperProcess->exitCode(), 0);
    CHECK(fs::exists(job.downloads / L"installer-args"));
  }
  {
    // The shipped helper refuses it too, whether or not this system trusts the signer (Wine does).
    HelperJob job(L"shipped-other-publisher", L"veltro_update_helper_8250.exe", L"fake_installer_other.exe");
    job.writeRequest(job.request());
    job.startHelper();
    CHECK_EQ(job.helperProcess->exitCode(), int(update::kExitInstallerInvalid));
    CHECK(!job.has(L"ready"));
    CHECK(!fs::exists(job.downloads / L"installer-args"));
  }
  std::string publisher;
  int error = 0;
  (void)ph::verifyProgramSignature(binFolder() / L"fake_installer_pinned.exe", &error, &publisher);
  // The result of the call is ignored on purpose: the name must be filled in whether or not the
  // system trusts the signer.
  CHECK_EQ(publisher, std::string("VELTRO Update Test"));
  CHECK(ph::verifyProgramSignature(binFolder() / L"fake_installer.exe", &error, &publisher) == ph::SignatureCheck::Untrusted);
  // `publisher` still held the name from the call before, so an empty string shows that it is
  // cleared for an unsigned file.
  CHECK_EQ(publisher, std::string());
}

// What runs is the file that was checked: while it is held nobody can write over it, replace, rename
// or delete it, and the held file is what starts.
void heldProgramCannotBeSwapped() {
  const fs::path folder = freshFolder(L"held");
  const fs::path installer = folder / L"veltro-setup.exe";
  fs::copy_file(binFolder() / L"fake_installer.exe", installer);
  const std::string original = readFile(installer);
  const fs::path other = folder / L"other.exe";
  fs::copy_file(binFolder() / L"fake_host.exe", other);
  int error = 0;
  auto held = ph::HeldProgram::hold(installer, &error);
  CHECK(held.has_value());
  // The rest dereferences `held`, so a failed hold ends the test here.
  if (!held) return;
  CHECK(!CopyFileW(other.c_str(), installer.c_str(), FALSE));
  CHECK(!MoveFileExW(other.c_str(), installer.c_str(), MOVEFILE_REPLACE_EXISTING));
  CHECK(!MoveFileExW(installer.c_str(), (folder / L"moved.exe").c_str(), 0));
  CHECK(!DeleteFileW(installer.c_str()));
  // Offers every kind of sharing, so a refusal comes from what the holder denies and not from this
  // call's own demands.
  HANDLE writer = CreateFileW(installer.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  CHECK(writer == INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  std::uint64_t size = 0;
  const auto digest = held->sha256(&size, &error);
  CHECK(digest.has_value());
  CHECK(digest && *digest == *ph::sha256(bytesOf(original)));
  CHECK_EQ(size, std::uint64_t(original.size()));
  // Runs while the file is still held, so the hold must leave reading and starting it possible. No
  // installer-exit-code exists here, hence 0.
  const auto code = held->run({"/VERYSILENT"}, folder, &error);
  CHECK(code.has_value() && *code == 0);
  CHECK_EQ(readFile(folder / L"installer-args"), std::string("/VERYSILENT\n"));
  // Ends the hold; the deletion below would fail before this.
  held.reset();
  // Once let go it is an ordinary file again.
  CHECK(DeleteFileW(installer.c_str()));
}

// A missing file is refused by the shell with its own answer (2, not found); the explorer call shows a
// Chinese path as UTF-8 and accepts the explorer's usual exit code 1.
void desktopShell() {
  // Only the folder is created. openWithShell has to fail on the path, while selectInFileManager
  // is expected to describe a call for it all the same.
  const fs::path missing = freshFolder(L"shell") / L"缺失的文件.pdf";
  int error = 0;
  CHECK(!ph::openWithShell(missing, &error));
  // The shell's open call reports success with values above 32, so 1 to 32 is its range of errors.
  CHECK(error > 0 && error <= 32);
  // Returns the program, its arguments and the accepted exit codes; the test inspects them and
  // starts no explorer.
  const auto call = ph::selectInFileManager(missing);
  CHECK(call.has_value());
  if (!call) return;
  CHECK(call->program == fs::path(L"explorer.exe"));
  CHECK_EQ(call->arguments.size(), std::size_t(2));
  CHECK_EQ(call->arguments.at(0), std::string("/select,"));
  CHECK_EQ(call->arguments.at(1), ph::pathToUtf8(missing));
  CHECK(call->acceptedExitCodes == (std::vector<int>{0, 1}));
}

}  // namespace

int wmain() {
  // Run one after another in this process, which they rely on: several of them use the single
  // running mutex.
  const std::vector<std::pair<const char *, void (*)()>> tests = {
      {"digests", digests},
      {"mutexes", mutexes},
      {"processes", processes},
      {"filesAndSystem", filesAndSystem},
      {"helperInstallsAndRestarts", helperInstallsAndRestarts},
      {"helperHonoursCancel", helperHonoursCancel},
      {"helperReportsAFailingInstaller", helperReportsAFailingInstaller},
      {"helperRefusesBeforeReady", helperRefusesBeforeReady},
      {"helperUsage", helperUsage},
      {"shippedHelperNeedsASignature", shippedHelperNeedsASignature},
      {"helperPinsThePublisher", helperPinsThePublisher},
      {"heldProgramCannotBeSwapped", heldProgramCannotBeSwapped},
      {"desktopShell", desktopShell},
  };
  for (const auto &[name, test] : tests) {
    const int before = g_failures;
    test();
    std::printf("%s %s\n", g_failures == before ? "PASS" : "FAIL", name);
    // Flushed after each test, so the results so far are not lost if a later test crashes.
    std::fflush(stdout);
  }
  std::error_code ec;
  // Any name would do: the parent is the folder of this run, removed with all the tests left in
  // it. Errors, such as a program still in use, are ignored.
  fs::remove_all(freshFolder(L"x").parent_path(), ec);
  std::printf("%d failure(s)\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}
