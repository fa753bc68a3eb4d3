#pragma once
// Download transfer records as the transfer service keeps them, their public snapshot, the safe
// local file name and the per-account state file (a JSON array, one object per record).

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

#include "foundation/json/json.h"

namespace veltro::files {

enum class DownloadTransferState { queued, downloading, paused, completed, failed, missing };

[[nodiscard]] QString transferStateName(DownloadTransferState state);
[[nodiscard]] std::optional<DownloadTransferState> transferStateFromName(const QString &name);

// The stored part of a transfer record plus the bytes present locally.
struct DownloadTransferRecord {
  QString id;
  QString fileName;
  bool isCache = false;
  QDateTime createdAt;
  std::optional<qint64> fileId;
  bool preview = false;
  std::optional<qint64> expectedSize;
  std::optional<qint64> maximumBytes;
  std::optional<QString> validationExtension;
  std::optional<QString> validationMimeType;
  std::optional<QString> sourceKey;
  std::optional<QString> sourceVersion;
  std::optional<Json> businessSource;
  std::optional<QString> contentHash;
  QMap<QString, QStringList> responseHeaders;
  DownloadTransferState state = DownloadTransferState::queued;
  std::optional<qint64> totalBytes;
  std::optional<QString> validator;
  // Not stored.
  qint64 receivedBytes = 0;
  double bytesPerSecond = 0.0;
  std::optional<QString> errorMessage;
};

// The immutable view pages get of a transfer.
struct DownloadTransferTask {
  QString id;
  QString fileName;
  DownloadTransferState state = DownloadTransferState::queued;
  qint64 receivedBytes = 0;
  std::optional<qint64> totalBytes;
  double bytesPerSecond = 0.0;
  std::optional<QString> localPath;
  bool isCache = false;
  std::optional<QString> errorMessage;
  bool canResume = false;
  bool canRetry = false;
  std::optional<qint64> fileId;
  std::optional<Json> businessSource;

  // Share of the announced size, within 0..1; none while the size is unknown or 0.
  [[nodiscard]] std::optional<double> progress() const;
};

// A local file name that is safe on every platform: last path segment, no reserved characters or
// device names, at most 120 characters.
[[nodiscard]] QString safeTransferFileName(const QString &name);

// 36 characters of lower-case hexadecimal digits and "-".
[[nodiscard]] bool isTransferId(const QString &id);

// The state file: the records in table order, keys in their fixed order.
[[nodiscard]] QByteArray encodeTransferStateFile(const QList<DownloadTransferRecord> &records);

struct DecodedTransferStateFile {
  QList<DownloadTransferRecord> records;
  int skipped = 0;  // entries that could not be read
};

// Not a JSON array: none (the caller moves the file aside). A bad entry is skipped alone, so one
// damaged record does not take the others with it. States and local sizes are not repaired here.
[[nodiscard]] std::optional<DecodedTransferStateFile> decodeTransferStateFile(QByteArrayView bytes);

// A "Content-Range" of a 206 answer: exactly "bytes <first>-<last>/<total>" in decimal digits.
struct ContentRange {
  qint64 first = 0;
  qint64 last = 0;
  qint64 total = 0;
};
[[nodiscard]] std::optional<ContentRange> parseContentRange(QByteArrayView header);

}  // namespace veltro::files
