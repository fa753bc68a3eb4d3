#pragma once
// Every file dialog of the program: Qt's own dialog (in Chinese through Qt's translations), opened in
// the folder last used for the same purpose, else the documents folder, never the process's working
// folder. The folder of an accepted choice is remembered per purpose across runs.

#include <qcoro/qcorotask.h>
#include <QFileDialog>
#include <QString>
#include <QStringList>

class QWidget;

namespace veltro::kit {

struct FileDialogRequest {
  QString title;
  // Names what the dialog is for ("chat-attachment", "share-save"): each purpose keeps its folder.
  QString purpose;
  QFileDialog::FileMode mode = QFileDialog::ExistingFile;
  QFileDialog::AcceptMode accept = QFileDialog::AcceptOpen;
  QString nameFilter;
  // A save dialog's proposed file name (a bare name goes into the start folder).
  QString proposedName;
  QFileDialog::Options options = {};
  // The accept button's text; empty: "打开", "保存" or "选择" (a folder) by the mode.
  QString acceptLabel;
  QString objectName;
};

// Where a dialog for the purpose opens: the folder last chosen for it while it still exists, else
// the documents folder (the home folder when there is none).
[[nodiscard]] QString fileDialogFolder(const QString &purpose);
// Remembers the folder of a chosen file or folder for the purpose.
void rememberFileDialogFolder(const QString &purpose, const QString &chosen);

// The dialog, configured and not yet shown; it deletes itself when closed and remembers the folder
// when accepted.
[[nodiscard]] QFileDialog *makeFileDialog(QWidget *parent, const FileDialogRequest &request);

// Opens the dialog without a nested event loop; the chosen paths, empty when cancelled or when the
// dialog went away.
[[nodiscard]] QCoro::Task<QStringList> chooseFiles(QWidget *parent, FileDialogRequest request);

// The same as a modal run, for callers that cannot wait asynchronously.
[[nodiscard]] QStringList chooseFilesNow(QWidget *parent, const FileDialogRequest &request);

}  // namespace veltro::kit
