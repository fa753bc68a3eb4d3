#pragma once
// A file handed to the work agent: held in memory from picking until its upload into the
// session's "inputs/" folder, with the upload state its queue row shows.

#include "work/government_import.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace veltro::work {

enum class DialogueInputState { uploaded, uploading, failed, waiting };

struct DialogueInput {
  QString key;     // unique within the queue: rows follow it, names may repeat
  QString name;    // relative path under "inputs/", also the name shown
  QByteArray bytes;
  QString source;  // "本地文件" or "本地文件夹"
  std::optional<QString> path;
  std::optional<QString> error;
  bool uploading = false;
  // Refused at picking (too large, unreadable): it can be removed but not uploaded.
  bool refused = false;

  [[nodiscard]] DialogueInputState state() const;
  // The row's second line: "已上传", "正在上传", the error, or "待上传 · <k> KB".
  [[nodiscard]] QString statusText() const;
  [[nodiscard]] bool canRetry() const { return error.has_value() && !path && !refused; }
  [[nodiscard]] bool canRemove() const { return !path.has_value(); }
  bool operator==(const DialogueInput &) const = default;
};

// The queue record of a picked file; a refused file keeps its refusal as its error.
[[nodiscard]] DialogueInput dialogueInputFrom(const GovernmentImportFile &file, bool fromFolder);

}  // namespace veltro::work
