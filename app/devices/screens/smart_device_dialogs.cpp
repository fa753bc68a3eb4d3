/*
 * Builds input dialogs from widgets and hands the user's answer back as the result of a coroutine.
 * The two analog dialogs check their text with smartAnalogValue and finish with a number, while an
 * invalid QVariant stands for no answer. The name and note dialog runs saveNodeDialog when save is
 * pressed and finishes only after the service call has succeeded. That save finds the fields by
 * object name and shares one flag with the other presses, so the object names are part of the
 * logic and not just labels for tests.
 */
#include "devices/screens/smart_device_dialogs.h"

#include "foundation/async/guarded.h"
#include "devices/models/smart_device_texts.h"
#include "devices/services/smart_device_log.h"
#include "devices/services/smart_device_service.h"
#include "kit/app_style.h"
#include "kit/dialog.h"
#include "kit/dialog_host.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QToolTip>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <cmath>
#include "foundation/text/shared_texts.h"

namespace veltro::devices {

// Returns the number itself, or none when the text or the range fails. With a range of 0 to 10000,
// " 2500 " gives 2500, while "10001", "2.5" and an empty text give none.
std::optional<qint64> smartAnalogValue(const QString &text, const SmartNode &node) {
  // Fifteen digits at most keep the value far below the qint64 limit, so toLongLong cannot
  // overflow, and below 2^53, so the comparison with the double bounds is exact.
  static const QRegularExpression whole(QStringLiteral("^\\s*[+-]?[0-9]{1,15}\\s*\\z"));
  if (!whole.match(text).hasMatch() || !node.min || !node.max) return std::nullopt;
  const qint64 value = text.trimmed().toLongLong();
  if (double(value) < *node.min || double(value) > *node.max) return std::nullopt;
  return value;
}

// The node comes by value because the coroutine is suspended while the dialog is open, and a
// reference to the caller's node could dangle by then.
QCoro::Task<std::optional<qint64>> askAnalogValue(QWidget *parent, SmartNode node, std::optional<qint64> initial) {
  auto *dialog = new kit::Dialog(parent);
  dialog->setObjectName(QStringLiteral("smart-analog-dialog"));
  dialog->setTitle(QStringLiteral("设置") + node.name + QStringLiteral("输出"));
  auto *content = new QWidget(dialog);
  auto *rows = new QVBoxLayout(content);
  rows->setContentsMargins(0, 0, 0, 0);
  auto *label = new QLabel(QStringLiteral("输出值（") + (node.unit.isEmpty() ? QStringLiteral("mV") : node.unit) +
                               QStringLiteral("）"),
                           content);
  rows->addWidget(label);
  auto *field = new QLineEdit(content);
  field->setObjectName(QStringLiteral("smart-analog-value"));
  field->setAccessibleName(label->text());
  // Without an initial value the field starts empty, and an empty field does not pass the check on
  // confirm.
  field->setText(initial ? QString::number(*initial) : QString());
  label->setBuddy(field);
  rows->addWidget(field);
  const QString hint = QString::number(node.min ? std::llround(*node.min) : 0) + QStringLiteral("～") +
                       QString::number(node.max ? std::llround(*node.max) : 10000);
  auto *hintLabel = new QLabel(hint, content);
  hintLabel->setObjectName(QStringLiteral("smart-analog-hint"));
  kit::setTextStyle(hintLabel, kit::TextRole::BodySmall);
  rows->addWidget(hintLabel);
  auto *error = new QLabel(content);
  error->setObjectName(QStringLiteral("smart-analog-error"));
  kit::setTextColor(error, QStringLiteral("error"));
  error->hide();
  rows->addWidget(error);
  dialog->setContent(content);
  dialog->addAction(kit::texts::cancel(), QStringLiteral("smart-analog-cancel"), QDialog::Rejected);
  QPushButton *confirm = dialog->addButton(QStringLiteral("确认设置"), QStringLiteral("smart-analog-confirm"),
                                           QStringLiteral("filled"));
  // The lambda keeps its own copy of the node. With the dialog as context object, the connection
  // ends together with the dialog and the widgets it points to.
  QObject::connect(confirm, &QPushButton::clicked, dialog, [dialog, field, error, node] {
    const std::optional<qint64> value = smartAnalogValue(field->text(), node);
    if (!value) {
      error->setText(QStringLiteral("请输入范围内的整数"));
      error->show();
      return;
    }
    // The number travels as a QVariant holding a qint64. An entry of 0 is still a valid variant,
    // so it is not mistaken for a cancelled dialog below.
    kit::DialogHost::finish(dialog, QVariant::fromValue(*value));
  });
  // textEdited fires for the user's typing and not for setText, so the message goes away with the
  // first correction.
  QObject::connect(field, &QLineEdit::textEdited, error, [error] { error->hide(); });
  const QVariant value = co_await kit::DialogHost::execForValue(dialog);
  if (!value.isValid()) co_return std::nullopt;
  co_return value.toLongLong();
}

// Differs from askAnalogValue in that it starts empty and shows no error text: a refused entry
// simply leaves the dialog as it is. A node that lacks a bound shows "—" in its place and cannot
// be given a value here, since smartAnalogValue needs both.
QCoro::Task<std::optional<qint64>> askSceneAnalogValue(QWidget *parent, SmartNode node) {
  auto *dialog = new kit::Dialog(parent);
  dialog->setObjectName(QStringLiteral("scene-analog-dialog"));
  dialog->setTitle(node.name + QStringLiteral("设值"));
  auto *content = new QWidget(dialog);
  auto *rows = new QVBoxLayout(content);
  rows->setContentsMargins(0, 0, 0, 0);
  auto *head = new QHBoxLayout;
  // Fifteen significant digits keep large bounds in plain notation: 1234567 stays "1234567", where
  // the default of six digits would show "1.23457e+06".
  const auto bound = [](const std::optional<double> &v) { return v ? QString::number(*v, 'g', 15) : QStringLiteral("—"); };
  auto *label = new QLabel(bound(node.min) + QStringLiteral("～") + bound(node.max) + QStringLiteral(" mV"), content);
  label->setObjectName(QStringLiteral("scene-analog-range"));
  head->addWidget(label, 1);
  // The help opens only when the icon is pressed.
  auto *help = new QToolButton(content);
  help->setObjectName(QStringLiteral("scene-analog-help"));
  help->setIcon(kit::lineIcon(kit::Icon::Info, kit::Theme::current().colors().onSurfaceVariant, 16));
  kit::setStyleVariant(help, QStringLiteral("icon"));
  help->setAccessibleName(QStringLiteral("毫伏说明"));
  const QString helpText = QStringLiteral("填写范围内的整数毫伏；1000 mV等于1 V。");
  help->setAccessibleDescription(helpText);
  // The point (0, height) is the lower left corner of the icon, so the text opens right below it.
  QObject::connect(help, &QToolButton::clicked, help, [help, helpText] {
    QToolTip::showText(help->mapToGlobal(QPoint(0, help->height())), helpText, help);
  });
  head->addWidget(help);
  rows->addLayout(head);
  auto *field = new QLineEdit(content);
  field->setObjectName(QStringLiteral("scene-analog-value"));
  field->setAccessibleName(label->text());
  // This only suggests a keyboard to the input method and filters nothing, so the check on confirm
  // is still needed.
  field->setInputMethodHints(Qt::ImhDigitsOnly);
  label->setBuddy(field);
  rows->addWidget(field);
  auto *note = new QLabel(QStringLiteral("0 mV是设值，不代表真正关闭输出。"), content);
  note->setObjectName(QStringLiteral("scene-analog-note"));
  kit::setTextStyle(note, kit::TextRole::BodySmall);
  rows->addWidget(note);
  dialog->setContent(content);
  dialog->addAction(kit::texts::cancel(), QStringLiteral("scene-analog-cancel"), QDialog::Rejected);
  QPushButton *confirm = dialog->addButton(QStringLiteral("设值"), QStringLiteral("scene-analog-confirm"), QStringLiteral("filled"));
  // An entry that is no whole number within both bounds keeps the dialog open.
  QObject::connect(confirm, &QPushButton::clicked, dialog, [dialog, field, node] {
    if (const std::optional<qint64> value = smartAnalogValue(field->text(), node)) {
      kit::DialogHost::finish(dialog, QVariant::fromValue(*value));
    }
  });
  const QVariant value = co_await kit::DialogHost::execForValue(dialog);
  if (!value.isValid()) co_return std::nullopt;
  co_return value.toLongLong();
}

namespace {

// Finds the controls by the object names that editSmartNode gives them; a name that is not found
// is skipped silently, so a rename has to be made in both places.
void setSaving(kit::Dialog *dialog, bool saving) {
  for (const char *name : {"smart-node-name", "smart-node-note", "smart-node-cancel", "smart-node-save"}) {
    if (QWidget *widget = dialog->findChild<QWidget *>(QString::fromLatin1(name))) widget->setEnabled(!saving);
  }
}

// One save of the dialog. Parameters by value: the dialog may close while the request runs.
QCoro::Task<> saveNodeDialog(QPointer<kit::Dialog> dialog, SmartNode node, SmartDeviceService *service,
                             std::function<bool()> isCurrent, std::shared_ptr<bool> saving) {
  // The shared flag turns a second press into a no-op while the first request is still running.
  if (!dialog || *saving || !isCurrent()) co_return;
  // Both texts are copied out before the await, so the request does not depend on the widgets. A
  // name of blanks only is empty after trimming and ends the save here, with the dialog still
  // open.
  const QString name = dialog->findChild<QLineEdit *>(QStringLiteral("smart-node-name"))->text().trimmed();
  const QString note = dialog->findChild<QPlainTextEdit *>(QStringLiteral("smart-node-note"))->toPlainText().trimmed();
  if (name.isEmpty()) co_return;
  *saving = true;
  setSaving(dialog, true);
  try {
    co_await service->saveNode(node, name, note);
    *saving = false;
    // The QPointer turns null if the dialog was destroyed during the request, and then no widget
    // may be touched.
    if (!dialog) co_return;
    setSaving(dialog, false);
    // The identity is asked again because it may have changed while the request ran; only a
    // current one closes the dialog with true.
    if (isCurrent()) kit::DialogHost::finish(dialog, true);
    co_return;
  } catch (...) {
    *saving = false;
    if (!dialog) co_return;
    // An error without a code leaves the optional empty, which compares unequal to 409 and so
    // leads to the general retry text.
    const std::optional<qint64> code = smartErrorCode(std::current_exception());
    auto *error = dialog->findChild<QLabel *>(QStringLiteral("smart-node-error"));
    error->setText(code == 409 ? QStringLiteral("名称已被更新，请返回刷新后再编辑")
                               : QStringLiteral("保存未完成，输入已保留，请重试"));
    error->show();
  }
  // Reached only after a failure, because the successful path has already returned. It unlocks the
  // fields with the typed text still in them.
  setSaving(dialog, false);
}

}  // namespace

QCoro::Task<bool> editSmartNode(QWidget *parent, SmartNode node, SmartDeviceService *service,
                                std::function<bool()> isCurrent) {
  auto *dialog = new kit::Dialog(parent);
  dialog->setObjectName(QStringLiteral("smart-node-dialog"));
  dialog->setTitle(QStringLiteral("名称与备注"));
  auto *content = new QWidget(dialog);
  auto *rows = new QVBoxLayout(content);
  rows->setContentsMargins(0, 0, 0, 0);
  auto *nameLabel = new QLabel(QStringLiteral("名称"), content);
  rows->addWidget(nameLabel);
  auto *name = new QLineEdit(node.name, content);
  name->setObjectName(QStringLiteral("smart-node-name"));
  name->setAccessibleName(QStringLiteral("名称"));
  name->setMaxLength(80);
  nameLabel->setBuddy(name);
  rows->addWidget(name);
  auto *noteLabel = new QLabel(QStringLiteral("备注"), content);
  rows->addWidget(noteLabel);
  auto *note = new QPlainTextEdit(node.note, content);
  note->setObjectName(QStringLiteral("smart-node-note"));
  note->setAccessibleName(QStringLiteral("备注"));
  // Tab moves on to the next control instead of putting a tab character into the note.
  note->setTabChangesFocus(true);
  note->setFixedHeight(note->fontMetrics().lineSpacing() * 3 + kit::tokens::kTextEditFramePadding);
  noteLabel->setBuddy(note);
  // 500 characters at most: longer input is cut where it was typed.
  QObject::connect(note, &QPlainTextEdit::textChanged, note, [note] {
    const QString text = note->toPlainText();
    if (text.size() > 500) note->setPlainText(text.left(500));
  });
  rows->addWidget(note);
  auto *error = new QLabel(content);
  error->setObjectName(QStringLiteral("smart-node-error"));
  error->setWordWrap(true);
  kit::setTextColor(error, QStringLiteral("error"));
  error->hide();
  rows->addWidget(error);
  dialog->setContent(content);
  dialog->addAction(kit::texts::cancel(), QStringLiteral("smart-node-cancel"), QDialog::Rejected);
  QPushButton *save =
      dialog->addButton(kit::texts::save(), QStringLiteral("smart-node-save"), QStringLiteral("filled"));

  // The flag lives on the heap because a running save can outlast both the dialog and this
  // coroutine and still writes to it at the end.
  auto saving = std::make_shared<bool>(false);
  // Everything is captured by copy, and the raw dialog pointer becomes a QPointer as it is passed
  // on, which is what lets the save notice a closed dialog.
  QObject::connect(save, &QPushButton::clicked, dialog, [=] {
    async::runDetached(lcSmartDevices, saveNodeDialog(dialog, node, service, isCurrent, saving));
  });
  const QVariant result = co_await kit::DialogHost::execForValue(dialog);
  // A dialog left without a result yields an invalid variant and therefore false.
  co_return result.isValid() && result.toBool();
}

}  // namespace veltro::devices
