/*
 * Gets one source file for a form, either by asking the camera channel for a photo or by letting
 * the user choose from the disk, and answers it as a picked file or none. When nothing answers the
 * camera channel, a dialog offers the file choice instead, so both ways can end in the same
 * chooser. Where the page is needed again after an await, it is checked first. A cancelled choice
 * or a null camera reply gives none, while a malformed reply throws.
 */
#include "business/widgets/daily_form_source_picker.h"

#include "foundation/async/guard.h"
#include "api/api_type_error.h"
#include "kit/dialog.h"
#include "kit/dialog_host.h"
#include "kit/one_shot.h"
#include "kit/file_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include "foundation/text/shared_texts.h"

namespace veltro::business {

namespace {

// Must differ from QDialog::Rejected (0), the result of the cancel action, or the two answers
// could not be told apart.
constexpr int kChooseFile = 1;

QCoro::Task<std::optional<QString>> systemFileChooser(QWidget *context, QString filter) {
  const QStringList chosen = co_await kit::chooseFiles(context ? context->window() : nullptr,
                                                       {.title = QStringLiteral("选择图片或文件"),
                                                        .purpose = QStringLiteral("daily-form-source"),
                                                        .nameFilter = filter});
  if (chosen.isEmpty()) co_return std::nullopt;
  co_return chosen.first();
}

// `options` refers into the frame of the calling coroutine, which awaits this one, so it stays
// valid across the suspension here.
QCoro::Task<std::optional<files::PickedFile>> chooseFile(QWidget *context, const DailyFormSourceOptions &options) {
  QStringList patterns;
  for (const QString &extension : dailyFormSourceExtensions()) patterns.append(QStringLiteral("*.") + extension);
  const QString filter = QStringLiteral("图片或 PDF (%1)").arg(patterns.join(u' '));
  const auto chooser = options.chooseFile ? options.chooseFile : systemFileChooser;
  const std::optional<QString> path = co_await chooser(context, filter);
  if (!path || path->isEmpty()) co_return std::nullopt;
  // The suffix is lowered before the check, so "SCAN.PDF" passes as "pdf".
  const QFileInfo info(*path);
  // Only the offered kinds, whatever the dialog let through.
  if (!dailyFormSourceExtensions().contains(info.suffix().toLower())) co_return std::nullopt;
  files::PickedFile picked;
  picked.name = info.fileName();
  picked.size = info.size();
  picked.path = info.absoluteFilePath();
  co_return picked;
}

QString textOf(const platform::ChannelValue &map, QStringView key) {
  const platform::ChannelValue value = map.value(key);
  if (!value.isString()) throw api::ApiTypeError("daily form photo: \"" + key.toString().toStdString() + "\" is not a text");
  return value.toString();
}

}  // namespace

QStringList dailyFormSourceExtensions() {
  return {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
          QStringLiteral("webp"), QStringLiteral("bmp"), QStringLiteral("pdf")};
}

QCoro::Task<std::optional<files::PickedFile>> pickDailyFormSource(QWidget *context, bool camera,
                                                                  DailyFormSourceOptions options) {
  // The page can be destroyed while the photo is taken or the dialog is open; this pointer then
  // reads null.
  const QPointer<QWidget> alive(context);
  if (!camera) co_return co_await chooseFile(context, options);
  // C++ does not allow co_await inside a catch handler, so the handler just sets this flag and the
  // dialog runs after it.
  bool missing = false;
  platform::ChannelValue reply;
  try {
    const platform::MethodChannel channel(QString::fromUtf16(kDailyFormCameraChannel), options.messenger);
    reply = co_await channel.invokeMethod(QStringLiteral("takePhoto"));
  } catch (const platform::MissingPluginException &) {
    missing = true;
  }
  if (missing) {
    if (!alive) co_return std::nullopt;
    auto *dialog = new kit::Dialog(alive);
    dialog->setObjectName(QStringLiteral("daily-form-camera-missing"));
    dialog->setTitle(QStringLiteral("无法拍照"));
    dialog->setMessage(QString::fromUtf16(kCameraMissingText));
    dialog->addAction(kit::texts::cancel(), QStringLiteral("daily-form-camera-missing-cancel"), QDialog::Rejected);
    dialog->addAction(kit::texts::chooseFile(), QStringLiteral("daily-form-choose-file"), kChooseFile,
                      QStringLiteral("filled"));
    const int choice = co_await kit::DialogHost::exec(dialog);
    if (choice != kChooseFile || !alive) co_return std::nullopt;
    co_return co_await chooseFile(alive, options);
  }
  // Null counts as no photo and has to be tested before the map check, which would throw on it.
  if (reply.isNull()) co_return std::nullopt;
  if (!reply.isMap()) throw api::ApiTypeError("daily form photo: the reply is not a map");
  files::PickedFile picked;
  picked.name = textOf(reply, u"name");
  picked.path = textOf(reply, u"path");
  // A whole number may arrive in either integer width; a floating-point or text size is refused.
  const platform::ChannelValue size = reply.value(u"size");
  if (size.type() != platform::ChannelValue::Type::Int32 && size.type() != platform::ChannelValue::Type::Int64) {
    throw api::ApiTypeError("daily form photo: \"size\" is not a whole number");
  }
  picked.size = size.toInt64();
  co_return picked;
}

}  // namespace veltro::business
