/*
 * Derives an input's upload state and row text from its fields, and builds new queue records from
 * picked files.
 */
#include "work/models/dialogue_input.h"

#include <QAtomicInteger>

namespace veltro::work {

// The order decides: a path wins over a leftover error, and a running retry hides the earlier
// failure.
DialogueInputState DialogueInput::state() const {
  if (path) return DialogueInputState::uploaded;
  if (uploading) return DialogueInputState::uploading;
  if (error) return DialogueInputState::failed;
  return DialogueInputState::waiting;
}

QString DialogueInput::statusText() const {
  switch (state()) {
    case DialogueInputState::uploaded:
      return QStringLiteral("已上传");
    case DialogueInputState::uploading:
      return QStringLiteral("正在上传");
    case DialogueInputState::failed:
      return *error;
    case DialogueInputState::waiting:
      break;
  }
  // Rounds up: 1 byte shows 1 KB, 1025 bytes show 2 KB, an empty file 0 KB.
  const qint64 kb = (qint64(bytes.size()) + 1023) / 1024;
  return QStringLiteral("待上传 · %1 KB").arg(kb);
}

DialogueInput dialogueInputFrom(const GovernmentImportFile &file, bool fromFolder) {
  // Shared by all calls, so picking the same file twice still gives two distinct keys.
  static QAtomicInteger<quint64> serial;
  DialogueInput input;
  input.key = QStringLiteral("input-") + QString::number(++serial);
  input.name = file.relativePath;
  input.bytes = file.bytes;
  input.source = fromFolder ? QStringLiteral("本地文件夹") : QStringLiteral("本地文件");
  if (file.refusal) {
    input.error = *file.refusal;
    input.refused = true;
  }
  return input;
}

}  // namespace veltro::work
