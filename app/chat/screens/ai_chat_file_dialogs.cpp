/*
 * Shows the kit's open dialog with a name filter built from the allowed extensions, then turns
 * each chosen path into a picked file, which for an image within the size limit also carries its
 * bytes.
 */
#include "chat/screens/ai_chat_file_dialogs.h"

#include "kit/file_dialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include "foundation/text/shared_texts.h"

namespace veltro::chat {

namespace {

constexpr qint64 kImageReadLimit = 20LL * 1024 * 1024;

}  // namespace

QCoro::Task<std::optional<QList<files::PickedFile>>> AiChatSystemFilePicker::pickFiles(AiChatFilePickerKind kind,
                                                                                       QStringList extensions) {
  // The parent is a guarded pointer: if the widget is already gone, the caller gets the same
  // nullopt as for a cancelled dialog.
  if (!m_parent) co_return std::nullopt;
  QStringList patterns;
  for (const QString &extension : extensions) patterns << QStringLiteral("*.") + extension;
  const QString label = kind == AiChatFilePickerKind::image ? QStringLiteral("图片") : QStringLiteral("文件");
  const QStringList paths = co_await kit::chooseFiles(
      m_parent,
      {.title = kind == AiChatFilePickerKind::image ? QStringLiteral("添加图片") : kit::texts::addFile(),
       .purpose = kind == AiChatFilePickerKind::image ? QStringLiteral("chat-image") : QStringLiteral("chat-file"),
       .mode = QFileDialog::ExistingFiles,
       .nameFilter = label + QStringLiteral(" (") + patterns.join(u' ') + u')',
       .objectName = QStringLiteral("ai_chat_file_dialog")});
  if (paths.isEmpty()) co_return std::nullopt;
  QList<files::PickedFile> picked;
  for (const QString &path : paths) {
    files::PickedFile file = files::PickedFile::fromPath(path, QFileInfo(path).fileName());
    // An image of exactly 20 MiB is still read. A larger one, or one that cannot be opened, stays
    // in the result without bytes read here, so one bad file does not drop the rest of the pick.
    if (kind == AiChatFilePickerKind::image && file.size <= kImageReadLimit) {
      QFile source(path);
      if (source.open(QIODevice::ReadOnly)) file.bytes = source.read(kImageReadLimit);
    }
    picked << file;
  }
  co_return picked;
}

}  // namespace veltro::chat
