// The system services on Windows. Error numbers are the system's (GetLastError, or the status of the
// cryptography service).
#include "system_services.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h:
#include <bcrypt.h>
#include <shellapi.h>
#include <softpub.h>
#include <wintrust.h>

#include <cstring>
#include <limits>

namespace veltro::platform::host {

namespace {

// `error` is optional throughout these services: passing null means the caller doesn't want the
// reason.
void setError(int *error, int value) {
  if (error) *error = value;
}

int lastError() { return static_cast<int>(::GetLastError()); }

// Gives an empty string both for empty input and for bytes that are not valid UTF-8, so callers
// for whom the difference matters test first: start() calls isValidUtf8, and NamedMutex::create
// refuses an empty result.
std::wstring wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  // The first call only measures. As the byte length is passed explicitly, no terminator is
  // counted: the two bytes of "é" give n = 1.
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring text(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), text.data(), n);
  return text;
}

HANDLE toHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// One argument of a command line, quoted the way the C runtime reads it back.
void appendArgument(std::wstring &line, const std::wstring &argument) {
  if (!line.empty()) line.push_back(L' ');
  // An empty argument takes the quoted path too and becomes "", since otherwise it would vanish
  // from the line and shift the arguments after it.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line.push_back(L'"');
  // Backslashes are literal unless a run of them ends at a quote, so a run is counted first and
  // written once the character after it is known.
  for (auto it = argument.begin();; ++it) {
    std::size_t backslashes = 0;
    while (it != argument.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == argument.end()) {
      // The closing quote follows this run, so it is doubled: the argument `a b\` becomes `"a
      // b\\"`. Left single, the backslash would escape the closing quote and the next argument
      // would be joined on.
      line.append(backslashes * 2, L'\\');
      break;
    }
    if (*it == L'"') {
      // Doubling keeps the run itself and the extra backslash escapes the quote: `\"` inside an
      // argument is written as three backslashes and a quote.
      line.append(backslashes * 2 + 1, L'\\');
      line.push_back(L'"');
    } else {
      line.append(backslashes, L'\\');
      line.push_back(*it);
    }
  }
  line.push_back(L'"');
}

// With `error` at 0, `info` holds open process and thread handles, and whoever called start() must
// close both.
struct Started {
  PROCESS_INFORMATION info{};
  int error = 0;
};

// Shared by startDetachedProcess and runProcess, which differ in `flags` and in what they do with
// the handles. The program's path goes in as the first argument, the place where a C program
// expects its own name.
Started start(const std::filesystem::path &program, const std::vector<std::string> &arguments,
              const std::filesystem::path &workingDirectory, DWORD flags) {
  Started started;
  std::wstring line;
  appendArgument(line, program.wstring());
  for (const std::string &argument : arguments) {
    // Checked here because wide() would turn invalid text into an empty argument and the program
    // would start with something other than what was asked.
    if (!isValidUtf8(argument)) {
      started.error = ERROR_INVALID_PARAMETER;
      return started;
    }
    appendArgument(line, wide(argument));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  const std::wstring programText = program.wstring();
  const std::wstring folderText = workingDirectory.wstring();
  // No handle of ours is inherited.
  if (!::CreateProcessW(programText.c_str(), line.data(), nullptr, nullptr, FALSE, flags | CREATE_UNICODE_ENVIRONMENT,
                        nullptr, folderText.empty() ? nullptr : folderText.c_str(), &startup, &started.info))
    started.error = lastError();
  return started;
}

// A hash object of the system's cryptography service; `key` makes it an HMAC.
std::optional<Sha256Digest> hashWith(std::span<const std::uint8_t> key, bool keyed,
                                     const std::vector<std::span<const std::uint8_t>> &parts, int *status) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  NTSTATUS rc = ::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr,
                                              keyed ? BCRYPT_ALG_HANDLE_HMAC_FLAG : 0);
  std::optional<Sha256Digest> result;
  // Stands in for the data pointer of an empty key, so that an HMAC with a zero-length key still
  // passes a non-null address along with length 0.
  static std::uint8_t nothing = 0;
  if (BCRYPT_SUCCESS(rc))
    rc = ::BCryptCreateHash(algorithm, &hash, nullptr, 0,
                            keyed ? const_cast<PUCHAR>(key.empty() ? &nothing : key.data()) : nullptr,
                            keyed ? static_cast<ULONG>(key.size()) : 0, 0);
  for (std::size_t i = 0; BCRYPT_SUCCESS(rc) && i < parts.size(); ++i) {
    const auto part = parts[i];
    // An empty part adds nothing to the digest. With no data at all the hash is still finished,
    // giving the digest of empty input and not a failure.
    if (part.empty()) continue;
    rc = ::BCryptHashData(hash, const_cast<PUCHAR>(part.data()), static_cast<ULONG>(part.size()), 0);
  }
  Sha256Digest digest{};
  if (BCRYPT_SUCCESS(rc)) rc = ::BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  if (BCRYPT_SUCCESS(rc)) result = digest;
  // The hash object goes before the provider it was created from.
  if (hash) ::BCryptDestroyHash(hash);
  if (algorithm) ::BCryptCloseAlgorithmProvider(algorithm, 0);
  if (status) *status = static_cast<int>(rc);
  return result;
}

// Asks about the open handle and not a path, so the answer holds for the very file the caller goes
// on to read.
bool isPlainFile(HANDLE file, int *error) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) {
    setError(error, lastError());
    return false;
  }
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) {
    setError(error, ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

// Any failure gives nullopt without a reason; installedLocation then simply tries the next root.
std::optional<std::filesystem::path> readInstallLocation(HKEY root) {
  const std::wstring key = wide(kUninstallKey);
  DWORD type = 0;
  DWORD bytes = 0;
  // Asks for the size only. It is in bytes and includes the terminator: `C:\V` needs 5 wide
  // characters, so 10 bytes.
  if (::RegGetValueW(root, key.c_str(), L"InstallLocation", RRF_RT_REG_SZ, &type, nullptr, &bytes) != ERROR_SUCCESS ||
      bytes < sizeof(wchar_t))
    return std::nullopt;
  std::wstring value(bytes / sizeof(wchar_t), L'\0');
  // If the value grew since it was measured, this call fails and the location counts as absent.
  if (::RegGetValueW(root, key.c_str(), L"InstallLocation", RRF_RT_REG_SZ, &type, value.data(), &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  // Cuts the terminator that the registry size included, so that back() below sees the last real
  // character.
  value.resize(::wcsnlen(value.c_str(), value.size()));
  // The installer may leave a final separator.
  while (value.size() > 3 && (value.back() == L'\\' || value.back() == L'/')) value.pop_back();
  if (value.empty()) return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

// NamedMutex

NamedMutex::NamedMutex(NamedMutex &&other) noexcept : m_handle(other.m_handle) { other.m_handle = -1; }

// -1 marks an object that holds nothing. The self-assignment test matters: without it release()
// would close the handle that is about to be taken over.
NamedMutex &NamedMutex::operator=(NamedMutex &&other) noexcept {
  if (this != &other) {
    release();
    m_handle = other.m_handle;
    other.m_handle = -1;
  }
  return *this;
}

NamedMutex::~NamedMutex() { release(); }

// Can be called repeatedly, since the handle is reset to -1. The system removes the mutex once its
// last handle is closed, which also happens when the process ends.
void NamedMutex::release() {
  if (m_handle < 0) return;
  ::CloseHandle(toHandle(m_handle));
  m_handle = -1;
}

// The mutex serves by existing, not by being locked: it is created without ownership, and the
// returned object keeps the name taken for as long as it lives. Except for Created, the result is
// an empty object and `outcome` tells why.
NamedMutex NamedMutex::create(std::string_view name, Outcome &outcome, int *error) {
  outcome = Outcome::Failed;
  const std::wstring wideName = wide(name);
  if (wideName.empty()) {
    setError(error, ERROR_INVALID_NAME);
    return {};
  }
  // Not inheritable: a started installer or program must not keep it alive.
  HANDLE handle = ::CreateMutexW(nullptr, FALSE, wideName.c_str());
  // Read at once and also on success, because CreateMutexW returns a valid handle for an existing
  // mutex and tells the difference only through the last error.
  const DWORD e = ::GetLastError();
  if (!handle) {
    // A mutex made by another user's process is there even when we may not open it.
    if (e == ERROR_ACCESS_DENIED) {
      outcome = Outcome::AlreadyExists;
      setError(error, 0);
    } else {
      setError(error, static_cast<int>(e));
    }
    return {};
  }
  // Our handle to the other process's mutex must be closed, or the name would stay taken by us
  // after its creator has gone.
  if (e == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(handle);
    outcome = Outcome::AlreadyExists;
    setError(error, 0);
    return {};
  }
  outcome = Outcome::Created;
  setError(error, 0);
  return NamedMutex(reinterpret_cast<std::intptr_t>(handle));
}

// Only a look at this moment: the handle is closed again, so the answer may be outdated by the
// time the caller acts. To claim the name, use create() and its outcome.
bool NamedMutex::exists(std::string_view name) {
  const std::wstring wideName = wide(name);
  if (wideName.empty()) return false;
  HANDLE handle = ::OpenMutexW(SYNCHRONIZE, FALSE, wideName.c_str());
  if (handle) {
    ::CloseHandle(handle);
    return true;
  }
  // Refused access still proves that a mutex of this name is there, matching what create()
  // reports.
  return ::GetLastError() == ERROR_ACCESS_DENIED;
}

std::optional<std::filesystem::path> lockDirectory(int *error) {
  // Kernel mutexes need no folder; the folder is only used by the activation socket of POSIX.
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
  // On success `n` is the length without the terminator; if the buffer is too small it is the size
  // needed, which is then above MAX_PATH.
  if (n == 0 || n > MAX_PATH) {
    setError(error, n == 0 ? lastError() : ERROR_BUFFER_OVERFLOW);
    return std::nullopt;
  }
  std::filesystem::path folder = std::filesystem::path(std::wstring(buffer, n)) / L"veltro-locks";
  // A name that is already there counts as success, so repeated calls give the same path.
  if (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    setError(error, lastError());
    return std::nullopt;
  }
  return folder;
}

// Processes

ProcessId currentProcessId() { return static_cast<ProcessId>(::GetCurrentProcessId()); }

std::optional<std::filesystem::path> currentExecutablePath(int *error) {
  std::wstring buffer(MAX_PATH, L'\0');
  // A result that fills the buffer means the path was cut, so the buffer is doubled and the call
  // repeated: 260, 520, 1040 and so on up to 33280 characters, where a path that still doesn't fit
  // is given up.
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      setError(error, lastError());
      return std::nullopt;
    }
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    if (buffer.size() >= 32768) {
      setError(error, ERROR_INSUFFICIENT_BUFFER);
      return std::nullopt;
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool processAlive(ProcessId pid) {
  // The range is tested before the cast to DWORD, which would otherwise cut a large number down to
  // some other process's id, such as 4294967297 to 1.
  if (pid <= 0 || pid > std::numeric_limits<DWORD>::max()) return false;
  HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!process) return ::GetLastError() == ERROR_ACCESS_DENIED;  // there, but not ours to open
  // Opening is not proof of life, because an ended process can still be opened while someone holds
  // a handle to it. Its handle is signalled at the end, so a zero wait that times out means it is
  // running.
  const bool alive = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return alive;
}

// Closing both handles doesn't end the child; it only gives up our hold on it. The system may
// reuse the returned id once the child has ended.
std::optional<ProcessId> startDetachedProcess(const std::filesystem::path &program, const std::vector<std::string> &arguments,
                                              const std::filesystem::path &workingDirectory, int *error) {
  Started started = start(program, arguments, workingDirectory, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP);
  if (started.error != 0) {
    setError(error, started.error);
    return std::nullopt;
  }
  ::CloseHandle(started.info.hThread);
  ::CloseHandle(started.info.hProcess);
  setError(error, 0);
  return static_cast<ProcessId>(started.info.dwProcessId);
}

// Blocks without a time limit until the child ends. A non-zero exit code is still a result with
// `error` 0; nullopt means that the child could not be started, waited for or asked for its code.
std::optional<int> runProcess(const std::filesystem::path &program, const std::vector<std::string> &arguments,
                              const std::filesystem::path &workingDirectory, int *error) {
  Started started = start(program, arguments, workingDirectory, 0);
  if (started.error != 0) {
    setError(error, started.error);
    return std::nullopt;
  }
  ::CloseHandle(started.info.hThread);
  std::optional<int> code;
  DWORD exitCode = 0;
  if (::WaitForSingleObject(started.info.hProcess, INFINITE) == WAIT_OBJECT_0 &&
      ::GetExitCodeProcess(started.info.hProcess, &exitCode)) {
    // Codes above the int range come out negative: 0xC0000005, an access violation, becomes
    // -1073741819.
    code = static_cast<int>(exitCode);
    setError(error, 0);
  } else {
    setError(error, lastError());
  }
  ::CloseHandle(started.info.hProcess);
  return code;
}

// Gives the space open to the calling user, which can be less than the free space of the volume
// where quotas apply.
std::optional<std::uint64_t> availableBytes(const std::filesystem::path &directory, int *error) {
  ULARGE_INTEGER freeToCaller{};
  if (!::GetDiskFreeSpaceExW(directory.c_str(), &freeToCaller, nullptr, nullptr)) {
    setError(error, lastError());
    return std::nullopt;
  }
  setError(error, 0);
  return static_cast<std::uint64_t>(freeToCaller.QuadPart);
}

// Digests

std::optional<Sha256Digest> sha256(std::span<const std::uint8_t> data) { return hashWith({}, false, {data}, nullptr); }

namespace {

// SHA-256 of what `file` holds from its start.
std::optional<Sha256Digest> hashHandle(HANDLE file, std::uint64_t *size, int *error) {
  LARGE_INTEGER start{};
  // The read position belongs to the handle and stays at the end after a pass. Without this rewind
  // a second HeldProgram::sha256 on the same handle would hash zero bytes.
  if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
    setError(error, lastError());
    return std::nullopt;
  }
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  NTSTATUS rc = ::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
  if (BCRYPT_SUCCESS(rc)) rc = ::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
  std::vector<std::uint8_t> buffer(1 << 20);
  std::uint64_t total = 0;
  // From here `failure` holds either a cryptography status or a GetLastError value, with 0 for
  // neither; the loop and the finish step depend on it.
  int failure = BCRYPT_SUCCESS(rc) ? 0 : static_cast<int>(rc);
  while (failure == 0) {
    DWORD got = 0;
    if (!::ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      failure = lastError();
      break;
    }
    // A successful read of zero bytes is the end of the file. With the 1 MiB buffer, a 2.5 MiB
    // file on disk takes three reads with data and a fourth that ends the loop.
    if (got == 0) break;
    rc = ::BCryptHashData(hash, buffer.data(), got, 0);
    if (!BCRYPT_SUCCESS(rc)) failure = static_cast<int>(rc);
    total += got;
  }
  Sha256Digest digest{};
  if (failure == 0) {
    rc = ::BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    if (!BCRYPT_SUCCESS(rc)) failure = static_cast<int>(rc);
  }
  if (hash) ::BCryptDestroyHash(hash);
  if (algorithm) ::BCryptCloseAlgorithmProvider(algorithm, 0);
  if (failure != 0) {
    setError(error, failure);
    return std::nullopt;
  }
  // Written only on success, so it always belongs to the digest returned with it.
  if (size) *size = total;
  setError(error, 0);
  return digest;
}

// The final link is not followed: a link is no installer. Others may read the file while it is
// open, but not write, rename or delete it.
HANDLE openForReading(const std::filesystem::path &path, DWORD flags, int *error) {
  // The open also fails while another process has the file open for writing, as sharing allows
  // readers only. A link is opened as itself and then refused by isPlainFile. The caller owns the
  // returned handle.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | flags, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    setError(error, lastError());
    return INVALID_HANDLE_VALUE;
  }
  if (!isPlainFile(file, error)) {
    ::CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

}  // namespace

std::optional<Sha256Digest> sha256File(const std::filesystem::path &path, std::uint64_t *size, int *error) {
  HANDLE file = openForReading(path, FILE_FLAG_SEQUENTIAL_SCAN, error);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  auto digest = hashHandle(file, size, error);
  ::CloseHandle(file);
  return digest;
}

std::optional<Sha256Digest> hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
  return hashWith(key, true, {data}, nullptr);
}

// Files

bool isFileExistsError(int error) { return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS; }

// Writes a temporary file beside the target and then renames it, so readers of `path` find the old
// content or the whole new one, not a half-written file.
bool writeFileAtomically(const std::filesystem::path &path, std::string_view content, bool replace, int *error) {
  // The same folder means the same volume, so the move is a rename and not a copy. The process id
  // keeps two processes apart: `state.json` in process 4120 gives `.state.json.4120.tmp`.
  const std::filesystem::path temporary =
      path.parent_path() / (L"." + path.filename().wstring() + L"." + std::to_wstring(::GetCurrentProcessId()) + L".tmp");
  // CREATE_NEW refuses an existing temporary file, and the return below comes before the clean-up,
  // so a file this call didn't create is not deleted.
  HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    setError(error, lastError());
    return false;
  }
  int failure = 0;
  std::size_t done = 0;
  while (failure == 0 && done < content.size()) {
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1 << 20));
    if (!::WriteFile(file, content.data() + done, chunk, &written, nullptr)) failure = lastError();
    // A write may take less than it was offered, so progress follows `written` and not the chunk
    // size. Empty content skips the loop and gives an empty file.
    done += written;
  }
  // The data is flushed before the rename so that the final name doesn't come to stand for content
  // not yet on disk. The handle is closed next, because it shares nothing and would block the
  // move.
  if (failure == 0 && !::FlushFileBuffers(file)) failure = lastError();
  ::CloseHandle(file);
  // Without MOVEFILE_REPLACE_EXISTING an existing file is kept and the move fails.
  if (failure == 0 &&
      !::MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0)))
    failure = lastError();
  if (failure != 0) ::DeleteFileW(temporary.c_str());
  setError(error, failure);
  return failure == 0;
}

// The current user's entry wins over the machine-wide one. Whatever kept both from giving a usable
// path, the caller sees ERROR_FILE_NOT_FOUND.
std::optional<std::filesystem::path> installedLocation(int *error) {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    if (auto path = readInstallLocation(root)) {
      setError(error, 0);
      return path;
    }
  }
  setError(error, ERROR_FILE_NOT_FOUND);
  return std::nullopt;
}

namespace {

// The signer's simple display name from the state the verification left, before it is closed.
std::string signerName(HANDLE state) {
  CRYPT_PROVIDER_DATA *provider = ::WTHelperProvDataFromStateData(state);
  if (!provider) return {};
  CRYPT_PROVIDER_SGNR *signer = ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
  if (!signer || signer->csCertChain == 0 || !signer->pasCertChain || !signer->pasCertChain[0].pCert) return {};
  PCCERT_CONTEXT certificate = signer->pasCertChain[0].pCert;
  const DWORD length = ::CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
  // The length counts the terminator, so 1 means an empty name; a five-letter name gives 6 and is
  // cut back to 5 below.
  if (length <= 1) return {};
  std::wstring name(length, L'\0');
  ::CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name.data(), length);
  name.resize(length - 1);
  return pathToUtf8(std::filesystem::path(name));
}

// `publisher` is filled whatever the verdict, so the name means something only together with
// Trusted. A null `handle` leaves it to the system to open the file by its path.
SignatureCheck verifySignatureOf(const std::filesystem::path &program, HANDLE handle, int *error, std::string *publisher) {
  const std::wstring file = program.wstring();
  WINTRUST_FILE_INFO fileInfo{};
  fileInfo.cbStruct = sizeof fileInfo;
  fileInfo.pcwszFilePath = file.c_str();
  // With a handle the system reads the signature from the file held open, not from the path again.
  fileInfo.hFile = handle;
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &fileInfo;
  // This action keeps the verification state open in `data` for signerName. The second call must
  // get the same `data` with the close action, also after a failed check, or the state would leak.
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG status = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  if (publisher) *publisher = data.hWVTStateData ? signerName(data.hWVTStateData) : std::string();
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  setError(error, static_cast<int>(status));
  // Any status but zero is Untrusted, be it a missing signature, a broken one or a failed
  // revocation check; `error` tells them apart.
  return status == ERROR_SUCCESS ? SignatureCheck::Trusted : SignatureCheck::Untrusted;
}

}  // namespace

SignatureCheck verifyProgramSignature(const std::filesystem::path &program, int *error, std::string *publisher) {
  return verifySignatureOf(program, nullptr, error, publisher);
}

// Held programs

struct HeldProgram::State {
  std::filesystem::path path;
  HANDLE file = INVALID_HANDLE_VALUE;
  ~State() {
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  }
};

HeldProgram::HeldProgram(std::unique_ptr<State> state) : m_state(std::move(state)) {}
// The moves and the destructor are defaulted here, after State, because the unique_ptr needs the
// complete type to delete it. A moved-from object has no state, so its other methods must not be
// called.
HeldProgram::HeldProgram(HeldProgram &&other) noexcept = default;
HeldProgram &HeldProgram::operator=(HeldProgram &&other) noexcept = default;
HeldProgram::~HeldProgram() = default;

// The open handle denies writing, renaming and deleting, so sha256, verifySignature and run on one
// object concern the same content. Let the object live until the last of them has returned.
std::optional<HeldProgram> HeldProgram::hold(const std::filesystem::path &program, int *error) {
  auto state = std::make_unique<State>();
  state->path = program;
  state->file = openForReading(program, 0, error);
  if (state->file == INVALID_HANDLE_VALUE) return std::nullopt;
  setError(error, 0);
  return HeldProgram(std::move(state));
}

std::optional<Sha256Digest> HeldProgram::sha256(std::uint64_t *size, int *error) const {
  return hashHandle(m_state->file, size, error);
}

SignatureCheck HeldProgram::verifySignature(int *error, std::string *publisher) const {
  return verifySignatureOf(m_state->path, m_state->file, error, publisher);
}

std::optional<int> HeldProgram::run(const std::vector<std::string> &arguments,
                                    const std::filesystem::path &workingDirectory, int *error) const {
  // Started by its path while the handle still holds it: the system opens the same, unchanged file.
  return runProcess(m_state->path, arguments, workingDirectory, error);
}

bool openWithShell(const std::filesystem::path &file, int *error) {
  const auto answer = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success as a value above 32 and failure as a small code, for example 2
  // for a file not found. On success `error` is left untouched.
  if (answer > 32) return true;
  setError(error, static_cast<int>(answer));
  return false;
}

// Only describes the call and starts nothing; whether `file` exists is not checked.
std::optional<FileManagerCall> selectInFileManager(const std::filesystem::path &file) {
  return FileManagerCall{L"explorer.exe", {"/select,", pathToUtf8(file)}, {0, 1}};
}

}  // namespace veltro::platform::host
