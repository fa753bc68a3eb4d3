#pragma once
// An exclusive advisory lock on a file, held through an open handle: it serialises work on one
// update artifact across processes (and across handles of one process). Released when the object
// dies or the process ends.

#include <QString>
#include <QtGlobal>
#include <memory>

namespace veltro::update {

class UpdateFileLock {
 public:
  enum class Outcome { Acquired, Busy, Failed };

  struct Attempt {
    Outcome outcome = Outcome::Failed;
    std::unique_ptr<UpdateFileLock> lock;  // set when acquired
    QString error;                         // the system's reason when failed
  };

  // Opens (creating it empty) the file for appending, without following a symbolic link, and tries
  // to lock it exclusively without waiting.
  [[nodiscard]] static Attempt tryAcquire(const QString &path);

  ~UpdateFileLock();
  UpdateFileLock(const UpdateFileLock &) = delete;
  UpdateFileLock &operator=(const UpdateFileLock &) = delete;

 private:
  UpdateFileLock() = default;
#ifdef Q_OS_WIN
  void *m_handle = nullptr;
#else
  int m_fd = -1;
#endif
};

}  // namespace veltro::update
