#pragma once
// The system share sheet, as this platform has it. Linux has no share sheet: a file is saved where
// the user chooses in a save dialog (under its cleaned name, made unique, never over another file),
// and a text goes to the clipboard with a snack bar. The Windows share goes in the platform layer.

#include <QByteArray>
#include <QRect>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace veltro::files {

// Chooses where a shared file goes: the suggested full path in, the chosen one out (empty: cancelled).
using ShareSaveLocation = std::function<QString(QWidget *parent, const QString &suggestedPath)>;
// Tests replace the save dialog; an empty function puts it back.
void setShareSaveLocation(ShareSaveLocation chooser);

// Shares the bytes as one file named `fileName` (cleaned first). True when the file was written.
// Throws std::runtime_error when it could not be written.
QCoro::Task<bool> shareFieldFile(QWidget *anchor, QByteArray bytes, QString fileName, QRect anchorRect = {});
// Shares a text with a subject; completes once it is handed over.
QCoro::Task<> shareFieldText(QWidget *anchor, QString text, QString subject, QRect anchorRect = {});

}  // namespace veltro::files
