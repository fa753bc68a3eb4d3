#pragma once
// System services of the host program and the update helper: named mutexes, processes, free disk
// space, SHA-256 and HMAC-SHA-256, installer signatures.
//
// Plain C++ without Qt: the update helper must not hold the libraries that the installer replaces.
// Every failure reports the system's error number (errno here), which the callers pass on as
// "code:number" in channel errors, status files and exit codes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltro::platform::host {

// Names of the global mutexes shared by the installer, the update helper and the host.
inline constexpr std::string_view kInstallMutex = "Global\\VELTRO.enterprise.Install";
inline constexpr std::string_view kSetupMutex = "Global\\VELTRO.enterprise.Setup";
inline constexpr std::string_view kRunningMutex = "Global\\VELTRO.enterprise.Running";

// A named mutex, held by this process from create() until release() or destruction. Other processes
// see it as existing while a holder lives; it goes away with its holder's process however that ends,
// and it is never inherited by a started process.
//
// POSIX: an exclusive flock() on a lock file in lockDirectory(). The "Global\" or "Local\" prefix is
// dropped and characters outside [A-Za-z0-9._-] become "_". Windows: a kernel mutex of that name.
class NamedMutex {
 public:
  enum class Outcome { Created, AlreadyExists, Failed };

  NamedMutex() = default;
  NamedMutex(NamedMutex &&other) noexcept;
  NamedMutex &operator=(NamedMutex &&other) noexcept;
  NamedMutex(const NamedMutex &) = delete;
  NamedMutex &operator=(const NamedMutex &) = delete;
  ~NamedMutex();

  // Creates and holds the mutex. With AlreadyExists (another holder has it) or Failed the returned
  // object holds nothing; `error` receives the system's error number of a failure.
  [[nodiscard]] static NamedMutex create(std::string_view name, Outcome &outcome, int *error = nullptr);
  // Whether any process (this one included) holds the mutex now.
  [[nodiscard]] static bool exists(std::string_view name);

  [[nodiscard]] bool held() const { return m_handle >= 0; }
  void release();

 private:
  explicit NamedMutex(std::intptr_t handle) : m_handle(handle) {}
  std::intptr_t m_handle = -1;  // a file descriptor, or a Windows handle
};

// The folder of the lock files and of the host's activation socket: "$XDG_RUNTIME_DIR/veltro-locks"
// when the user's runtime folder is set, else "/tmp/veltro-locks-<uid>". Created with mode 0700; a
// folder that exists must belong to this user and not be open to others, otherwise none (EPERM).
[[nodiscard]] std::optional<std::filesystem::path> lockDirectory(int *error = nullptr);

// The file name of a named mutex inside lockDirectory(), or empty for an unusable name.
[[nodiscard]] std::string lockFileName(std::string_view mutexName);

// Processes.

using ProcessId = std::int64_t;

[[nodiscard]] ProcessId currentProcessId();
// The absolute path of the running program.
[[nodiscard]] std::optional<std::filesystem::path> currentExecutablePath(int *error = nullptr);
// Whether the process exists and has not ended (a process that ended but was not reaped yet counts as
// ended).
[[nodiscard]] bool processAlive(ProcessId pid);

// Starts `program` with `arguments` (not counting the program name) in `workingDirectory`, detached:
// it belongs to no terminal session of ours, is never our child to reap and lives on after this
// process ends. Answers its process id, or none with the error number (an exec failure included).
[[nodiscard]] std::optional<ProcessId> startDetachedProcess(const std::filesystem::path &program,
                                                          const std::vector<std::string> &arguments,
                                                          const std::filesystem::path &workingDirectory,
                                                          int *error = nullptr);
// Runs `program` and waits for its end. Answers its exit code; none with the error number when it
// could not be started, or with EINTR when it was ended by a signal.
[[nodiscard]] std::optional<int> runProcess(const std::filesystem::path &program, const std::vector<std::string> &arguments,
                                            const std::filesystem::path &workingDirectory, int *error = nullptr);

// Bytes free to the current user on the volume of `directory`.
[[nodiscard]] std::optional<std::uint64_t> availableBytes(const std::filesystem::path &directory, int *error = nullptr);

// Digests, computed by the system's cryptography library.

using Sha256Digest = std::array<std::uint8_t, 32>;

[[nodiscard]] std::optional<Sha256Digest> sha256(std::span<const std::uint8_t> data);
// SHA-256 of a regular file's content, read in fragments; the file is opened without following a final
// symbolic link, and `size` receives the number of bytes read. None with the error number when the
// file cannot be opened or read, or is no regular file (EINVAL).
[[nodiscard]] std::optional<Sha256Digest> sha256File(const std::filesystem::path &path, std::uint64_t *size = nullptr,
                                                   int *error = nullptr);
[[nodiscard]] std::optional<Sha256Digest> hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);

// Lower-case hexadecimal text of bytes, and back (exactly 2 * N lower-case digits, else none).
[[nodiscard]] std::string toHex(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<std::vector<std::uint8_t>> fromLowerHex(std::string_view text);
[[nodiscard]] bool isLowerHex(std::string_view text, std::size_t length);

// The installer's publisher signature. POSIX has no signature system for programs: NotAvailable, and
// the SHA-256 against the request is the whole check there.
// `publisher` receives the signer's name as its certificate gives it (the simple display name, UTF-8),
// whether or not the chain is trusted; empty when the file carries no readable signature.
enum class SignatureCheck { Trusted, Untrusted, NotAvailable };
[[nodiscard]] SignatureCheck verifyProgramSignature(const std::filesystem::path &program, int *error = nullptr,
                                                    std::string *publisher = nullptr);

// A program held from its check to its run, so that what runs is the very file that was checked.
// Windows: the file is opened once without write or delete sharing, so while it is held nobody can
// change, replace, rename or delete it; its hash and signature are read through that handle and it is
// started while still held. POSIX: a private copy in a new folder of mode 0700, removed with the
// holder, is what is hashed and run.
class HeldProgram {
 public:
  // None with the error number when the file cannot be opened, is a link or no regular file.
  [[nodiscard]] static std::optional<HeldProgram> hold(const std::filesystem::path &program, int *error = nullptr);
  HeldProgram(HeldProgram &&other) noexcept;
  HeldProgram &operator=(HeldProgram &&other) noexcept;
  HeldProgram(const HeldProgram &) = delete;
  HeldProgram &operator=(const HeldProgram &) = delete;
  ~HeldProgram();

  // SHA-256 of the held content, read from its start; `size` receives the number of bytes.
  [[nodiscard]] std::optional<Sha256Digest> sha256(std::uint64_t *size = nullptr, int *error = nullptr) const;
  [[nodiscard]] SignatureCheck verifySignature(int *error = nullptr, std::string *publisher = nullptr) const;
  // Runs the held file as runProcess() does.
  [[nodiscard]] std::optional<int> run(const std::vector<std::string> &arguments,
                                       const std::filesystem::path &workingDirectory, int *error = nullptr) const;

 private:
  struct State;
  explicit HeldProgram(std::unique_ptr<State> state);
  std::unique_ptr<State> m_state;
};

// Files.

// Whether an error number of writeFileAtomically() means that the file already existed.
[[nodiscard]] bool isFileExistsError(int error);

// Writes `content` to `path` so that a reader sees either no file or the whole content: a temporary
// file beside it is written, flushed to disk and then put in place. With `replace` false an existing
// file is kept and the call fails with EEXIST.
bool writeFileAtomically(const std::filesystem::path &path, std::string_view content, bool replace, int *error = nullptr);

// The installation folder recorded by the installer in its uninstall registry entry ("InstallLocation"
// under kUninstallKey, the user's entry before the machine's). POSIX has no registry: none with ENOTSUP.
inline constexpr std::string_view kUninstallKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VELTRO.enterprise_is1";
[[nodiscard]] std::optional<std::filesystem::path> installedLocation(int *error = nullptr);

// The desktop shell.

// Opens a file with the application the user chose for its type (ShellExecuteW "open" with a normal
// window); true when the shell accepted it, that is answered above 32, else `error` receives that
// answer. POSIX has no such shell call (the desktop's opener is a program there): false with ENOTSUP.
[[nodiscard]] bool openWithShell(const std::filesystem::path &file, int *error = nullptr);

// What the file manager is run with to show a file selected, and the exit codes that mean it did:
// "explorer.exe" "/select," <path>, which answers 1 as often as 0 when it worked. POSIX: none.
struct FileManagerCall {
  std::filesystem::path program;
  std::vector<std::string> arguments;  // UTF-8
  std::vector<int> acceptedExitCodes;
};
[[nodiscard]] std::optional<FileManagerCall> selectInFileManager(const std::filesystem::path &file);

// UTF-8 text and paths.
[[nodiscard]] bool isValidUtf8(std::string_view text);
[[nodiscard]] std::filesystem::path pathFromUtf8(std::string_view utf8);
[[nodiscard]] std::string pathToUtf8(const std::filesystem::path &path);

}  // namespace veltro::platform::host
