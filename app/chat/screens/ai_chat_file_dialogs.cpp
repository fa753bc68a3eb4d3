#include "chat/screens/ai_chat_file_dialogs.h"

#include "kit/one_shot.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace veltro::chat {

namespace {

constexpr qint64 kImageReadLimit = 20LL * 1024 * 1024;

}  // namespace

QCoro::Task<std::optional<QList<files::PickedFile>>> AiChatSystemFilePicker::pickFiles(AiChatFilePickerKind kind,
                                                                                       QStringList extensions) {
  if (!m_parent) co_return std::nullopt;
  QStringList patterns;
  for (const QString &extension : extensions) patterns << QStringLiteral("*.") + extension;
  const QString label = kind == AiChatFilePickerKind::image ? QStringLiteral("图片") : QStringLiteral("文件");
  QPointer<QFileDialog> dialog = new QFileDialog(m_parent, kind == AiChatFilePickerKind::image ? QStringLiteral("添加图片")
                                                                                                 : QStringLiteral("添加文件"));
  dialog->setObjectName(QStringLiteral("ai_chat_file_dialog"));
  dialog->setFileMode(QFileDialog::ExistingFiles);
  dialog->setNameFilter(label + QStringLiteral(" (") + patterns.join(u' ') + u')');
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The paths are taken when the dialog gives them: once it has closed it is already on its way
  // to deletion and can no longer be asked.
  const kit::OneShot<std::optional<QStringList>> chosen;
  QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [chosen](const QStringList &paths) { chosen.complete(paths); });
  QObject::connect(dialog, &QDialog::rejected, dialog, [chosen] { chosen.complete(std::nullopt); });
  QObject::connect(dialog, &QObject::destroyed, [chosen] { chosen.complete(std::nullopt); });
  dialog->open();
  const std::optional<QStringList> paths = co_await chosen;
  if (!paths || paths->isEmpty()) co_return std::nullopt;
  QList<files::PickedFile> picked;
  for (const QString &path : *paths) {
    files::PickedFile file = files::PickedFile::fromPath(path, QFileInfo(path).fileName());
    if (kind == AiChatFilePickerKind::image && file.size <= kImageReadLimit) {
      QFile source(path);
      if (source.open(QIODevice::ReadOnly)) file.bytes = source.read(kImageReadLimit);
    }
    picked << file;
  }
  co_return picked;
}

}  // namespace veltro::chat
