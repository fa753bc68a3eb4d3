#pragma once
// Reading picked files and folders into memory for an upload, within the import limits: at most
// 100 files and 96 MiB in one folder read, 64 MiB a file. A file's size is checked before it is
// read, so a huge file never stalls the program.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace veltro::files {

inline constexpr int kImportMaxFiles = 100;
inline constexpr qint64 kImportMaxTotalBytes = 96LL * 1024 * 1024;
inline constexpr qint64 kImportMaxFileBytes = 64LL * 1024 * 1024;

// The failure of a folder import; its message is shown unchanged.
class FieldCaptureException : public std::runtime_error {
 public:
  explicit FieldCaptureException(const QString &message)
      : std::runtime_error(message.toStdString()), m_message(message) {}
  [[nodiscard]] const QString &message() const { return m_message; }

 private:
  QString m_message;
};

struct GovernmentImportFile {
  QString name;          // the file's own name
  qint64 size = 0;
  QByteArray bytes;      // the whole content, when read
  QString relativePath;  // "<folder name>/<path below it>" or the file's name
  QString path;          // where it was read from
  // Why the file was not read (it stays in the list so the user sees it); none when read.
  std::optional<QString> refusal;
};

using ImportFailureReport = std::function<void(const QString &line)>;

// The room a batch has left for a folder read: a folder dropped with others takes only what still
// fits, so nothing is read that the batch would throw away. A file beyond it is reported as
// "…：超过一次导入容量，请单独选择较小批次".
struct ImportRoom {
  int files = kImportMaxFiles;
  qint64 bytes = kImportMaxTotalBytes;
};

// The files below `folder`, recursively, links not followed, sorted by relative path. Without
// `onFailure` the first file beyond a limit or unreadable fails the call (and reading stops);
// with it that file is reported and the next one is tried.
[[nodiscard]] QCoro::Task<QList<GovernmentImportFile>> readGovernmentImportFolder(QString folder,
                                                                                   ImportFailureReport onFailure = {},
                                                                                   std::optional<ImportRoom> room = std::nullopt);
// The same, on the calling thread: for the worker and for tests. Failure lines are appended to
// `failures` when it is given.
[[nodiscard]] QList<GovernmentImportFile> readGovernmentImportFolderNow(const QString &folder, QStringList *failures,
                                                                       std::optional<ImportRoom> room = std::nullopt);

// Picked files, each read whole unless it is over 64 MiB or cannot be read: such a file comes back
// unread with its refusal text. Relative path = the file's name.
[[nodiscard]] QCoro::Task<QList<GovernmentImportFile>> readPickedImportFiles(QStringList paths);
[[nodiscard]] QList<GovernmentImportFile> readPickedImportFilesNow(const QStringList &paths);

}  // namespace veltro::files
