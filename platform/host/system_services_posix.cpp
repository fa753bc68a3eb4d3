// The system services on POSIX (Linux here).
#include "system_services.h"

#include "openssl_digests.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/close_range.h>
#endif

namespace veltro::platform::host {

namespace {

void setError(int *error, int value) {
  if (error) *error = value;
}

// Repeats an open() that a signal interrupted; mode counts only together with O_CREAT.
int openNoInterrupt(const char *path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A folder for our locks: ours alone, not a link.
bool ensurePrivateFolder(const std::filesystem::path &folder, int *error) {
  // Creating first and looking afterwards leaves no gap between a test and the creation; a folder
  // that already exists is judged by the checks below.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    setError(error, errno);
    return false;
  }
  struct stat info {};
  // lstat() does not follow a symbolic link, so a link in this place fails the S_ISDIR test
  // instead of leading to a folder elsewhere.
  if (::lstat(folder.c_str(), &info) != 0) {
    setError(error, errno);
    return false;
  }
  // 077 covers the bits of group and others: 0700 passes, while 0750 leaves 050 and is refused.
  // The owner test matters above all under /tmp, where another user may create the name first.
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
    setError(error, EPERM);
    return false;
  }
  return true;
}

// What the started process (or the process between) tells the caller through the report pipe.
struct SpawnReport {
  char kind;  // 'P': the detached process id; 'E': the error number of a failed step
  std::int64_t value;
};

// A message is far smaller than PIPE_BUF, so the pipe takes it in one piece and messages from two
// writing processes cannot mix.
void report(int fd, char kind, std::int64_t value) {
  const SpawnReport message{kind, value};
  ssize_t written;
  do {
    written = ::write(fd, &message, sizeof message);
  } while (written < 0 && errno == EINTR);
}

// After fork(): only async-signal-safe calls until exec.
[[noreturn]] void execChild(const char *program, char *const *argv, const char *workingDirectory, int reportFd) {
#if defined(__linux__)
  // Nothing of ours but the report pipe reaches the new program.
  if (reportFd > 3) ::close_range(3, static_cast<unsigned>(reportFd - 1), 0);
  ::close_range(static_cast<unsigned>(reportFd + 1), ~0U, 0);
#endif
  // An ignored signal and the signal mask survive execv(), so without this reset the program would
  // start with whatever this process had set.
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &defaultAction, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // An empty directory keeps the current one. Since the change comes before execv(), a relative
  // program path is resolved from the new directory.
  if (workingDirectory[0] != '\0' && ::chdir(workingDirectory) != 0) {
    report(reportFd, 'E', errno);
    ::_exit(127);
  }
  ::execv(program, argv);
  // execv() returns only when it failed, so this line is not reached by a program that started.
  report(reportFd, 'E', errno);
  ::_exit(127);
}

struct Spawned {
  pid_t pid = -1;  // the child, or for a detached start the program's process
  int error = 0;
};

// Forks and learns through a pipe whether the exec worked: success closes the last write end and
// read() returns 0, while a failed step sends its errno first. A detached start forks twice and
// the process between leaves at once, so the program is adopted by another process and is no child
// of this one.
Spawned spawn(const std::filesystem::path &program, const std::vector<std::string> &arguments,
              const std::filesystem::path &workingDirectory, bool detached) {
  // Everything the child needs is prepared before fork().
  const std::string programText = program.string();
  const std::string directoryText = workingDirectory.string();
  std::vector<std::string> args;
  args.reserve(arguments.size() + 1);
  args.push_back(programText);
  args.insert(args.end(), arguments.begin(), arguments.end());
  // The pointers lead into the strings of args, which must not change from here on; the null
  // pointer ends the list for execv().
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipeFds[2];
  // Close-on-exec is what turns a successful exec into the end of the pipe. pipe2() sets it at
  // creation, so a fork and exec in another thread cannot carry the ends away.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {-1, errno};

  const pid_t child = ::fork();
  if (child < 0) {
    // Saved first because close() may change errno.
    const int e = errno;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return {-1, e};
  }
  if (child == 0) {
    ::close(pipeFds[0]);
    // setsid() leaves the terminal's session, and after the second fork the program's process is
    // no session leader, so it does not gain a controlling terminal by opening one.
    if (detached) {
      ::setsid();
      const pid_t grandchild = ::fork();
      if (grandchild < 0) {
        report(pipeFds[1], 'E', errno);
        ::_exit(127);
      }
      if (grandchild > 0) {
        // Only the process between knows this id, so it must pass it on. _exit() skips the exit
        // handlers and buffered output copied from the parent.
        report(pipeFds[1], 'P', grandchild);
        ::_exit(0);
      }
    }
    execChild(programText.c_str(), argv.data(), directoryText.c_str(), pipeFds[1]);
  }

  ::close(pipeFds[1]);
  Spawned result;
  result.pid = child;
  SpawnReport message{};
  // Reads on until the pipe ends, because a detached start can bring two messages in either order:
  // 'P' from the process between and 'E' from a program that could not be run. The parent's own
  // write end has to be closed before this loop, or read() would never return 0.
  for (;;) {
    const ssize_t got = ::read(pipeFds[0], &message, sizeof message);
    if (got < 0 && errno == EINTR) continue;
    if (got != static_cast<ssize_t>(sizeof message)) break;  // end: the program runs (or short garbage)
    if (message.kind == 'P') result.pid = static_cast<pid_t>(message.value);
    if (message.kind == 'E') result.error = static_cast<int>(message.value);
  }
  ::close(pipeFds[0]);
  // Reaps the process between, which ends right after its report, so that no zombie stays behind.
  if (detached) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // An error outweighs a process id that was reported as well. An attached child is reaped here,
  // since the caller receives -1 and could not wait for it.
  if (result.error != 0) {
    if (!detached) {
      int status = 0;
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    }
    result.pid = -1;
  }
  return result;
}

}  // namespace

// NamedMutex

NamedMutex::NamedMutex(NamedMutex &&other) noexcept : m_handle(other.m_handle) { other.m_handle = -1; }

// Gives up the lock held so far before taking over the other one; the self test keeps an object
// from releasing its own lock when assigned to itself.
NamedMutex &NamedMutex::operator=(NamedMutex &&other) noexcept {
  if (this != &other) {
    release();
    m_handle = other.m_handle;
    other.m_handle = -1;
  }
  return *this;
}

NamedMutex::~NamedMutex() { release(); }

// A second call does nothing. The lock file itself stays: if it were deleted, one process could
// hold the old file and another a new one of the same name.
void NamedMutex::release() {
  if (m_handle < 0) return;
  ::flock(static_cast<int>(m_handle), LOCK_UN);
  ::close(static_cast<int>(m_handle));
  m_handle = -1;
}

NamedMutex NamedMutex::create(std::string_view name, Outcome &outcome, int *error) {
  outcome = Outcome::Failed;
  const std::string fileName = lockFileName(name);
  if (fileName.empty()) {
    setError(error, EINVAL);
    return {};
  }
  const auto folder = lockDirectory(error);
  if (!folder) return {};
  const std::filesystem::path file = *folder / fileName;
  // Only the lock counts, not the file's existence, so a file from an earlier run is simply
  // reused. O_CLOEXEC keeps a started program from inheriting the descriptor and with it the lock.
  const int fd = openNoInterrupt(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    setError(error, errno);
    return {};
  }
  int rc;
  do {
    // LOCK_NB answers EWOULDBLOCK at once instead of waiting. The lock belongs to the open file
    // description, so a second create() within this process also finds the mutex taken.
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK) {
      outcome = Outcome::AlreadyExists;
      // A mutex held elsewhere is an answer and not a failure, hence the 0.
      setError(error, 0);
    } else {
      setError(error, e);
    }
    return {};
  }
  outcome = Outcome::Created;
  setError(error, 0);
  return NamedMutex(fd);
}

// Tests by trying to take the lock and giving it straight back. An unusable name or folder and a
// file that cannot be opened count as not held.
bool NamedMutex::exists(std::string_view name) {
  const std::string fileName = lockFileName(name);
  const auto folder = lockDirectory();
  if (fileName.empty() || !folder) return false;
  const std::filesystem::path file = *folder / fileName;
  const int fd = openNoInterrupt(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  // Worked out before the calls below, which may change errno.
  const bool held = rc != 0 && errno == EWOULDBLOCK;
  if (rc == 0) ::flock(fd, LOCK_UN);
  ::close(fd);
  return held;
}

std::optional<std::filesystem::path> lockDirectory(int *error) {
  std::filesystem::path folder;
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  // An unset, empty or relative value falls back to /tmp, where the user id keeps the users'
  // folders apart, for example "/tmp/veltro-locks-1000".
  if (runtime && runtime[0] == '/') {
    folder = std::filesystem::path(runtime) / "veltro-locks";
  } else {
    folder = std::filesystem::path("/tmp") / ("veltro-locks-" + std::to_string(::geteuid()));
  }
  if (!ensurePrivateFolder(folder, error)) return std::nullopt;
  return folder;
}

// Processes

ProcessId currentProcessId() { return ::getpid(); }

std::optional<std::filesystem::path> currentExecutablePath(int *error) {
  std::error_code ec;
  // The kernel keeps this link, so the result depends neither on argv[0] nor on the current
  // directory.
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    setError(error, ec.value());
    return std::nullopt;
  }
  return path;
}

bool processAlive(ProcessId pid) {
  // kill() takes 0 and negative numbers as process groups, and a number too large for pid_t would
  // be cut down to some other id.
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
  // Signal 0 delivers nothing and only tests; EPERM means that the process exists but may not be
  // signalled by this user.
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  // A process that ended but was not reaped yet is a zombie: it has ended.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (stat && std::getline(stat, line)) {
    // The line looks like "1234 (my prog) S 1 ...". The name may itself hold spaces and brackets,
    // so the last ')' is the one to find, and the state letter stands two characters after it.
    const auto close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size()) {
      const char state = line[close + 2];
      if (state == 'Z' || state == 'X') return false;
    }
  }
  // Without a readable /proc entry the answer of kill() stands.
  return true;
}

std::optional<ProcessId> startDetachedProcess(const std::filesystem::path &program, const std::vector<std::string> &arguments,
                                              const std::filesystem::path &workingDirectory, int *error) {
  const Spawned spawned = spawn(program, arguments, workingDirectory, true);
  if (spawned.pid < 0) {
    // ECHILD fills in when no number was reported, so a failure does not come with 0.
    setError(error, spawned.error != 0 ? spawned.error : ECHILD);
    return std::nullopt;
  }
  setError(error, 0);
  return spawned.pid;
}

std::optional<int> runProcess(const std::filesystem::path &program, const std::vector<std::string> &arguments,
                              const std::filesystem::path &workingDirectory, int *error) {
  const Spawned spawned = spawn(program, arguments, workingDirectory, false);
  if (spawned.pid < 0) {
    setError(error, spawned.error != 0 ? spawned.error : ECHILD);
    return std::nullopt;
  }
  int status = 0;
  pid_t rc;
  do {
    rc = ::waitpid(spawned.pid, &status, 0);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    setError(error, errno);
    return std::nullopt;
  }
  // A program ended by a signal has no exit code to give.
  if (!WIFEXITED(status)) {
    setError(error, EINTR);
    return std::nullopt;
  }
  setError(error, 0);
  // A failed exec was already reported through spawn(), so 127 here is the program's own exit
  // code.
  return WEXITSTATUS(status);
}

// The product is formed in 64 bits: 2,000,000 free blocks of 4096 bytes are 8,192,000,000, more
// than 32 bits can hold.
std::optional<std::uint64_t> availableBytes(const std::filesystem::path &directory, int *error) {
  struct statvfs info {};
  if (::statvfs(directory.c_str(), &info) != 0) {
    setError(error, errno);
    return std::nullopt;
  }
  setError(error, 0);
  // f_bavail: the blocks an unprivileged user may still use.
  return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

// Digests

std::optional<Sha256Digest> sha256(std::span<const std::uint8_t> data) {
  const OpenSslDigests *ssl = openSslDigests();
  if (!ssl) return std::nullopt;
  Sha256Digest digest{};
  unsigned int length = 0;
  // OpenSSL answers 1 for success; the length test confirms that all 32 bytes were filled.
  if (ssl->digest(data.data(), data.size(), digest.data(), &length, ssl->sha256(), nullptr) != 1 ||
      length != digest.size())
    return std::nullopt;
  return digest;
}

std::optional<Sha256Digest> sha256File(const std::filesystem::path &path, std::uint64_t *size, int *error) {
  const int fd = openNoInterrupt(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    setError(error, errno);
    return std::nullopt;
  }
  struct stat info {};
  // Asks about the opened descriptor and not the path, which might name a different file by now.
  const int statError = ::fstat(fd, &info) != 0 ? errno : (S_ISREG(info.st_mode) ? 0 : EINVAL);
  if (statError != 0) {
    ::close(fd);
    setError(error, statError);
    return std::nullopt;
  }
  const OpenSslDigests *ssl = openSslDigests();
  EVP_MD_CTX *context = ssl ? ssl->newContext() : nullptr;
  // A missing libcrypto, a failed allocation and a failed start of the digest all end here and are
  // reported as ENOMEM. Freeing a null context does nothing.
  if (!context || ssl->init(context, ssl->sha256(), nullptr) != 1) {
    if (ssl) ssl->freeContext(context);
    ::close(fd);
    setError(error, ENOMEM);
    return std::nullopt;
  }
  // Reading in pieces of 1 MiB keeps the memory use independent of the file's size.
  std::vector<std::uint8_t> buffer(1 << 20);
  std::uint64_t total = 0;
  int failure = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    if (got == 0) break;
    if (ssl->update(context, buffer.data(), static_cast<std::size_t>(got)) != 1) {
      failure = EIO;
      break;
    }
    total += static_cast<std::uint64_t>(got);
  }
  ::close(fd);
  Sha256Digest digest{};
  unsigned int length = 0;
  // The digest is finished only after a complete read; on a failure size keeps the caller's value.
  if (failure == 0 && (ssl->final(context, digest.data(), &length) != 1 || length != digest.size())) failure = EIO;
  ssl->freeContext(context);
  if (failure != 0) {
    setError(error, failure);
    return std::nullopt;
  }
  if (size) *size = total;
  setError(error, 0);
  return digest;
}

std::optional<Sha256Digest> hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
  // data() of an empty span may be null; this byte gives HMAC() a real address to go with the
  // length 0.
  static const std::uint8_t kNothing = 0;
  const OpenSslDigests *ssl = openSslDigests();
  if (!ssl) return std::nullopt;
  Sha256Digest digest{};
  unsigned int length = 0;
  const unsigned char *result =
      ssl->hmac(ssl->sha256(), key.empty() ? &kNothing : key.data(), static_cast<int>(key.size()),
                data.empty() ? &kNothing : data.data(), data.size(), digest.data(), &length);
  if (!result || length != digest.size()) return std::nullopt;
  return digest;
}

bool writeFileAtomically(const std::filesystem::path &path, std::string_view content, bool replace, int *error) {
  // The same folder means the same file system, which link() and rename() need. In process 42,
  // "status.json" is first written as ".status.json.42.tmp".
  const std::filesystem::path temporary =
      path.parent_path() / ("." + path.filename().string() + "." + std::to_string(::getpid()) + ".tmp");
  const int fd = openNoInterrupt(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    setError(error, errno);
    return false;
  }
  int failure = 0;
  std::size_t done = 0;
  // write() may take only a part: after 4096 of 10000 bytes the next call offers the remaining
  // 5904.
  while (done < content.size()) {
    const ssize_t written = ::write(fd, content.data() + done, content.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    done += static_cast<std::size_t>(written);
  }
  // Flushing comes before the final name is set, so that a system crash does not leave that name
  // on content that never reached the disk.
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0) {
    // link() never replaces; rename() always does.
    const int rc = replace ? ::rename(temporary.c_str(), path.c_str()) : ::link(temporary.c_str(), path.c_str());
    // errno is read before the unlink() below can change it. After link() the content has two
    // names and unlink() takes the temporary one away; after a successful rename() there is
    // nothing left to remove.
    if (rc != 0) failure = errno;
  }
  ::unlink(temporary.c_str());
  setError(error, failure);
  return failure == 0;
}

bool isFileExistsError(int error) { return error == EEXIST; }

std::optional<std::filesystem::path> installedLocation(int *error) {
  setError(error, ENOTSUP);
  return std::nullopt;
}

bool openWithShell(const std::filesystem::path &, int *error) {
  setError(error, ENOTSUP);
  return false;
}

std::optional<FileManagerCall> selectInFileManager(const std::filesystem::path &) { return std::nullopt; }

SignatureCheck verifyProgramSignature(const std::filesystem::path &, int *error, std::string *publisher) {
  // Cleared so that no name from an earlier call stays in the caller's string.
  if (publisher) publisher->clear();
  setError(error, ENOTSUP);
  return SignatureCheck::NotAvailable;
}

// Held programs: no file can be locked against its owner here, so the holder keeps a copy of its own.

struct HeldProgram::State {
  // Stays empty until mkdtemp() has made the folder, so an earlier failure removes nothing.
  std::filesystem::path folder;
  std::filesystem::path copy;
  ~State() {
    // With an error_code remove_all() reports a failed removal without throwing filesystem_error
    // out of the destructor.
    std::error_code ec;
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
  }
};

HeldProgram::HeldProgram(std::unique_ptr<State> state) : m_state(std::move(state)) {}
// Defaulted here because unique_ptr needs the complete State to delete it. A moved-from holder has
// no state, so it must not be asked to hash, verify or run.
HeldProgram::HeldProgram(HeldProgram &&other) noexcept = default;
HeldProgram &HeldProgram::operator=(HeldProgram &&other) noexcept = default;
HeldProgram::~HeldProgram() = default;

// Copies the program through a single open descriptor, so replacing the original path later does
// not affect the copy. From make_unique() on, each failing return destroys state and with it
// whatever folder was made.
std::optional<HeldProgram> HeldProgram::hold(const std::filesystem::path &program, int *error) {
  const int in = openNoInterrupt(program.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) {
    setError(error, errno);
    return std::nullopt;
  }
  struct stat info {};
  // A final symbolic link already failed in open() through O_NOFOLLOW; this turns away folders and
  // devices.
  const int statError = ::fstat(in, &info) != 0 ? errno : (S_ISREG(info.st_mode) ? 0 : EINVAL);
  if (statError != 0) {
    ::close(in);
    setError(error, statError);
    return std::nullopt;
  }
  // Beside the original (the same volume, which may run programs), in a folder of mode 0700.
  std::string pattern = (program.parent_path() / ".held-XXXXXX").string();
  auto state = std::make_unique<State>();
  if (!::mkdtemp(pattern.data())) {
    const int failure = errno;
    ::close(in);
    setError(error, failure);
    return std::nullopt;
  }
  // mkdtemp() has replaced the six X in place, so pattern now holds the real name.
  state->folder = pattern;
  state->copy = state->folder / program.filename();
  // Mode 0700 gives the owner the execute permission that run() needs.
  const int out = openNoInterrupt(state->copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
  int failure = out < 0 ? errno : 0;
  std::vector<char> buffer(1 << 20);
  while (failure == 0) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    if (got == 0) break;
    // Writes out the whole piece before the next read; a failure ends this loop and, through the
    // same variable, the outer one.
    for (ssize_t done = 0; done < got && failure == 0;) {
      const ssize_t put = ::write(out, buffer.data() + done, std::size_t(got - done));
      if (put < 0) {
        if (errno != EINTR) failure = errno;
        continue;
      }
      done += put;
    }
  }
  ::close(in);
  // Linux refuses to execute a file that is open for writing (ETXTBSY), so the copy is closed
  // before the holder exists. close() may also bring up a late write error.
  if (out >= 0 && ::close(out) != 0 && failure == 0) failure = errno;
  if (failure != 0) {
    setError(error, failure);
    return std::nullopt;  // the state removes the folder
  }
  setError(error, 0);
  return HeldProgram(std::move(state));
}

std::optional<Sha256Digest> HeldProgram::sha256(std::uint64_t *size, int *error) const {
  // Reads the copy that run() starts, not the path given to hold().
  return sha256File(m_state->copy, size, error);
}

SignatureCheck HeldProgram::verifySignature(int *error, std::string *publisher) const {
  return verifyProgramSignature(m_state->copy, error, publisher);
}

std::optional<int> HeldProgram::run(const std::vector<std::string> &arguments,
                                    const std::filesystem::path &workingDirectory, int *error) const {
  // runProcess() waits for the end, so the copy stays in place while the program runs, provided
  // the holder lives through the call.
  return runProcess(m_state->copy, arguments, workingDirectory, error);
}

}  // namespace veltro::platform::host
