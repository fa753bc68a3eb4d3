/*
 * Takes an exclusive file lock without waiting, through LockFileEx on Windows and flock()
 * elsewhere. Both versions open or create the file, try the lock once, and answer Busy when
 * another handle holds it or Failed with the system's error code. An acquired attempt owns the
 * open handle; destroying its lock object unlocks and closes it, while the file itself stays on
 * disk.
 */
#include "update/services/app_update_file_lock.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <QDir>
#include <QFile>

namespace veltro::update {

#ifdef Q_OS_WIN

UpdateFileLock::Attempt UpdateFileLock::tryAcquire(const QString &path) {
  Attempt attempt;
  const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
  // FILE_FLAG_OPEN_REPARSE_POINT: a link is opened as itself, never followed.
  HANDLE handle = CreateFileW(native.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    attempt.error = QStringLiteral("open failed: %1").arg(GetLastError());
    return attempt;
  }
  OVERLAPPED overlapped{};
  // Offset 0 with both halves of the length at MAXDWORD spans the whole possible file, so a newly
  // created empty file can be locked too.
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &overlapped)) {
    // Read before CloseHandle, which may replace the thread's last error.
    const DWORD error = GetLastError();
    CloseHandle(handle);
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
      attempt.outcome = Outcome::Busy;
    } else {
      attempt.error = QStringLiteral("lock failed: %1").arg(error);
    }
    return attempt;
  }
  attempt.outcome = Outcome::Acquired;
  // The constructor is private, so std::make_unique cannot build the object here.
  attempt.lock.reset(new UpdateFileLock());
  attempt.lock->m_handle = handle;
  return attempt;
}

UpdateFileLock::~UpdateFileLock() {
  if (!m_handle) return;
  OVERLAPPED overlapped{};
  UnlockFileEx(static_cast<HANDLE>(m_handle), 0, MAXDWORD, MAXDWORD, &overlapped);
  CloseHandle(static_cast<HANDLE>(m_handle));
}

#else

UpdateFileLock::Attempt UpdateFileLock::tryAcquire(const QString &path) {
  Attempt attempt;
  const QByteArray native = QFile::encodeName(path);
  // flock() locks belong to the open file description, so two handles of one process exclude each
  // other too; O_NOFOLLOW refuses a symbolic link in place of the lock file.
  const int fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    attempt.error = QStringLiteral("open failed: %1").arg(errno);
    return attempt;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Kept before close(), which may change errno and so turn Busy into a failure.
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK || error == EAGAIN) {
      attempt.outcome = Outcome::Busy;
    } else {
      attempt.error = QStringLiteral("lock failed: %1").arg(error);
    }
    return attempt;
  }
  attempt.outcome = Outcome::Acquired;
  attempt.lock.reset(new UpdateFileLock());
  attempt.lock->m_fd = fd;
  return attempt;
}

UpdateFileLock::~UpdateFileLock() {
  if (m_fd < 0) return;
  ::flock(m_fd, LOCK_UN);
  ::close(m_fd);
}

#endif

}  // namespace veltro::update
