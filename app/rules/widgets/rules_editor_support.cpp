/*
 * Builds the labels, check boxes and chips that editor forms are made of, and puts a check of the
 * controls in front of a dialog's save. The builders create each widget under the parent they are
 * given and return it for the caller to place. Changes leave through the caller's callbacks;
 * nothing is stored here.
 */
#include "rules/widgets/rules_editor_support.h"

#include "kit/app_style.h"
#include "kit/check_box.h"
#include "kit/chip.h"
#include "kit/flow_layout.h"
#include "kit/form_errors.h"
#include "members/widgets/configuration_editor_dialog.h"

#include <QLabel>
#include <QPushButton>

namespace veltro::rules {

// The button must already exist when this is called, otherwise the check is silently not
// installed. A second call on the same dialog replaces the first check instead of adding to it.
void addEditorCheck(members::ConfigurationEditorDialog *dialog, std::function<bool()> check) {
  auto *save = dialog->findChild<QPushButton *>(QStringLiteral("configuration-editor-save"));
  if (save == nullptr) return;
  // Removes every handler already on the click, so that none can save before the check has passed.
  QObject::disconnect(save, &QPushButton::clicked, nullptr, nullptr);
  QObject::connect(save, &QPushButton::clicked, dialog, [dialog, check = std::move(check)] {
    // The text inputs and the reason show their messages beside the controls' ones; checked first,
    // as an input's own check clears the mark a control check may have put on it (a count).
    for (const QPointer<QWidget> &field : dialog->fields()) {
      if (auto *input = qobject_cast<members::ConfigInputField *>(field.data())) input->validate();
    }
    if (dialog->reasonField()) dialog->reasonField()->validate();
    // Only this result decides whether save() is reached; what the validate() calls above return
    // is not used.
    const bool controls = check();
    if (!controls) {
      kit::revealFirstFieldError(dialog);
      return;
    }
    dialog->save();
  });
}

QLabel *editorText(const QString &text, QWidget *parent, const QString &name) {
  auto *label = new QLabel(text, parent);
  label->setWordWrap(true);
  kit::setTextStyle(label, kit::TextRole::BodyMedium);
  if (!name.isEmpty()) label->setObjectName(name);
  return label;
}

// An empty text gives a hidden label, so a caller that fills it later must also make it visible.
QLabel *editorError(const QString &text, QWidget *parent, const QString &name) {
  QLabel *label = editorText(text, parent, name);
  kit::setTextStyle(label, kit::TextRole::BodySmall);
  kit::setTextColor(label, QStringLiteral("error"));
  label->setVisible(!text.isEmpty());
  return label;
}

QLabel *editorCaption(const QString &text, QWidget *parent) {
  QLabel *label = editorText(text, parent);
  kit::setTextStyle(label, kit::TextRole::TitleSmall);
  return label;
}

QWidget *editorSwitch(const QString &label, bool on, std::function<void(bool)> onToggled, QWidget *parent,
                      const QString &name) {
  auto *box = new kit::CheckBox(label, parent);
  // Set before the signal is connected, so the initial state does not reach onToggled.
  box->setChecked(on);
  if (!name.isEmpty()) box->setObjectName(name);
  QObject::connect(box, &QAbstractButton::toggled, box, [onToggled = std::move(onToggled)](bool value) {
    if (onToggled) onToggled(value);
  });
  return box;
}

QWidget *editorChips(const QList<std::pair<QString, QString>> &entries,
                     const std::function<bool(const QString &)> &selected,
                     std::function<void(const QString &, bool)> onToggled, QWidget *parent, const QString &name) {
  auto *row = new QWidget(parent);
  if (!name.isEmpty()) row->setObjectName(name);
  auto *flow = new kit::FlowLayout(row);
  flow->setContentsMargins(0, 0, 0, 0);
  // One callback object serves all chips of the row and lives as long as a chip's handler holds
  // it.
  auto shared = std::make_shared<std::function<void(const QString &, bool)>>(std::move(onToggled));
  for (const auto &[key, text] : entries) {
    auto *chip = new kit::Chip(kit::Chip::Kind::Filter, text, row);
    chip->setObjectName(name.isEmpty() ? QStringLiteral("editor-chip") : name + QStringLiteral("-chip"));
    chip->setValue(key);
    // Asked once per chip while building; a later change of the underlying selection does not
    // repaint the chip.
    chip->setSelected(selected(key));
    const QString k = key;
    QObject::connect(chip, &QAbstractButton::clicked, row, [shared, k](bool on) {
      if (*shared) (*shared)(k, on);
    });
    flow->addWidget(chip);
  }
  return row;
}

}  // namespace veltro::rules
