/*
 * Saves shared bytes to a file the user picks, or puts a shared text on the clipboard, and
 * confirms either with a snack bar. The file path goes from a suggestion through a replaceable
 * chooser to a final name that is cleaned and made unique again, because the user may have typed
 * anything.
 */
#include "files/widgets/field_share.h"

#include "files/utils/file_texts.h"
#include "kit/snack_bar.h"
#include "kit/file_dialogs.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QWidget>

#include <stdexcept>

namespace veltro::files {

namespace {

// Holds the replacement chooser for the whole process; while it is empty, shareFieldFile falls
// back to the dialog.
ShareSaveLocation &chooser() {
  static ShareSaveLocation location;
  return location;
}

QString chooseWithDialog(QWidget *parent, const QString &suggested) {
  // The dialog does not ask about overwriting: an existing name is made unique afterwards.
  return kit::chooseFilesNow(parent, {.title = QStringLiteral("保存文件"),
                                      .purpose = QStringLiteral("share-save"),
                                      .accept = QFileDialog::AcceptSave,
                                      .proposedName = suggested,
                                      .options = QFileDialog::DontConfirmOverwrite})
      .value(0);
}

}  // namespace

void setShareSaveLocation(ShareSaveLocation location) { chooser() = std::move(location); }

QCoro::Task<bool> shareFieldFile(QWidget *anchor, QByteArray bytes, QString fileName, QRect) {
  // The anchor may be destroyed while the user is choosing; the pointer then turns null and the
  // snack bar is left out, but the file is still written.
  const QPointer<QWidget> from(anchor);
  const QString name = cleanShareFileName(fileName);
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  const QString suggested = uniqueFilePath(folder, name);
  const QString chosen = chooser() ? chooser()(anchor, suggested) : chooseWithDialog(anchor, suggested);
  if (chosen.isEmpty()) co_return false;
  // The chosen folder, the chosen name cleaned again and made unique there.
  const QFileInfo info(chosen);
  const QString path = uniqueFilePath(info.absolutePath(), cleanShareFileName(info.fileName()));
  // QSaveFile puts the bytes under the final name only on commit(), so a failed open, write or
  // commit throws without leaving a half-written file there.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    throw std::runtime_error("share file not written");
  }
  // Names the file from `path`, since cleaning or numbering may have changed what the user chose.
  if (from) kit::showSnackBar(from, QStringLiteral("已保存：") + QFileInfo(path).fileName());
  co_return true;
}

QCoro::Task<> shareFieldText(QWidget *anchor, QString text, QString subject, QRect) {
  Q_UNUSED(subject);
  if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
  if (anchor) kit::showSnackBar(anchor, QStringLiteral("已复制，可粘贴分享"));
  co_return;
}

}  // namespace veltro::files
