/*
 * Builds a labelled input with room for trailing widgets and an error line, and makes the buttons
 * that usually stand beside it. The error state lives in two places that setError() keeps
 * together: the text of the error label and a property on the input that the style reads. The
 * object names derive from one key, so the parts can be found by name.
 */
#include "widgets/account/form_field.h"

#include "widgets/account/account_icons.h"
#include "widgets/kit/app_style.h"
#include "widgets/kit/theme.h"
#include "widgets/kit/tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace veltro::account {

FormField::FormField(const QString &key, const QString &label, const QString &hint, QWidget *parent) : QWidget(parent) {
  setObjectName(key + QStringLiteral("-container"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace6);

  m_label = new QLabel(label, this);
  m_label->setObjectName(key + QStringLiteral("-label"));
  kit::setTextStyle(m_label, kit::TextRole::LabelLarge);
  kit::setTextColor(m_label, QStringLiteral("onSurfaceVariant"));
  column->addWidget(m_label);

  m_row = new QHBoxLayout();
  m_row->setSpacing(kit::tokens::kSpace8);
  m_input = new QLineEdit(this);
  m_input->setObjectName(key);
  m_input->setPlaceholderText(hint);
  m_input->setAccessibleName(label);
  m_input->setClearButtonEnabled(false);
  m_input->setMinimumHeight(44);
  // As the label's buddy, the input takes the focus when a mnemonic in the label is pressed.
  m_label->setBuddy(m_input);
  // The stretch gives the input all the width that trailing widgets leave over.
  m_row->addWidget(m_input, 1);
  column->addLayout(m_row);

  m_error = new QLabel(this);
  m_error->setObjectName(key + QStringLiteral("-error"));
  m_error->setWordWrap(true);
  kit::setTextStyle(m_error, kit::TextRole::BodySmall);
  kit::setTextColor(m_error, QStringLiteral("error"));
  // A hidden label takes no space in the column, so the form grows only while there is an error.
  m_error->hide();
  column->addWidget(m_error);
}

QString FormField::text() const { return m_input->text(); }
void FormField::setText(const QString &text) { m_input->setText(text); }

void FormField::setLabel(const QString &label) {
  m_label->setText(label);
  // The accessible name is a copy of the label, so both must change together.
  m_input->setAccessibleName(label);
}

QString FormField::label() const { return m_label->text(); }

void FormField::addTrailing(QWidget *widget) {
  widget->setParent(this);
  m_row->addWidget(widget, 0, Qt::AlignVCenter);
}

void FormField::setError(const QString &message) {
  m_error->setText(message);
  m_error->setVisible(!message.isEmpty());
  // A property change alone does not restyle a widget, hence the repolish, done only when the
  // state flips. Replacing one message by another changes just the text. An unset property reads
  // as false, so clearing a fresh field does nothing here.
  if (m_input->property(kit::kErrorProperty).toBool() != !message.isEmpty()) {
    m_input->setProperty(kit::kErrorProperty, !message.isEmpty());
    kit::repolish(m_input);
  }
}

QString FormField::error() const { return m_error->text(); }

QPushButton *createSendCodeButton(const QString &objectName) {
  auto *button = new QPushButton(QStringLiteral("发送验证码"));
  button->setObjectName(objectName);
  button->setProperty(kit::kVariantProperty, QStringLiteral("tonal"));
  button->setMinimumWidth(112);
  button->setMinimumHeight(44);
  // In a QDialog a push button is an auto-default one, and Enter in a field could then press it
  // and send a code.
  button->setAutoDefault(false);
  return button;
}

QToolButton *createPasswordEye(const QString &objectName) {
  auto *eye = new QToolButton();
  eye->setObjectName(objectName);
  eye->setProperty(kit::kVariantProperty, QStringLiteral("icon"));
  eye->setIconSize(QSize(20, 20));
  showPasswordEye(eye, true);
  return eye;
}

// `hidden` is the password's state now, while icon and tip name what a click will do: hidden true
// gives "显示密码". The icon's colour is fixed at the call, so a theme change needs another call.
void showPasswordEye(QToolButton *eye, bool hidden) {
  eye->setIcon(accountIcon(hidden ? AccountIcon::Visibility : AccountIcon::VisibilityOff,
                           kit::Theme::current().colors().onSurfaceVariant, 20));
  const QString tip = hidden ? QStringLiteral("显示密码") : QStringLiteral("隐藏密码");
  eye->setToolTip(tip);
  eye->setAccessibleName(tip);
}

}  // namespace veltro::account
