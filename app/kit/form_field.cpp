#include "kit/form_field.h"

#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/form_errors.h"
#include "kit/icons.h"
#include "kit/resend_countdown.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace veltro::kit {

FormField::FormField(const QString &key, const QString &label, const QString &hint, QWidget *parent) : QWidget(parent) {
  setObjectName(key + QStringLiteral("-container"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace6);

  m_label = new QLabel(label, this);
  m_label->setTextFormat(Qt::PlainText);  // outside text (names, messages) is never markup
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
  m_input->setMinimumHeight(tokens::kInputHeight);
  connect(m_input, &QLineEdit::textEdited, this, [this] {
    setError(QString());
    Q_EMIT edited();
  });
  connect(m_input, &QLineEdit::returnPressed, this, &FormField::submitted);
  m_label->setBuddy(m_input);
  m_row->addWidget(m_input, 1);
  column->addLayout(m_row);

  m_error = new QLabel(this);
  m_error->setTextFormat(Qt::PlainText);  // outside text (names, messages) is never markup
  m_error->setObjectName(key + QStringLiteral("-error"));
  m_error->setWordWrap(true);
  kit::setTextStyle(m_error, kit::TextRole::BodySmall);
  kit::setTextColor(m_error, QStringLiteral("error"));
  m_error->hide();
  column->addWidget(m_error);
}

QString FormField::text() const { return m_input->text(); }
void FormField::setText(const QString &text) { m_input->setText(text); }

void FormField::setLabel(const QString &label) {
  m_label->setText(label);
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
  // The field is the refused one a form points at; the input carries the look.
  markFieldError(this, !message.isEmpty());
  markFieldError(m_input, !message.isEmpty());
}

QString FormField::error() const { return m_error->text(); }

PasswordField::PasswordField(const QString &key, const QString &label, const QString &hint, QWidget *parent)
    : FormField(key, label, hint, parent) {
  input()->setEchoMode(QLineEdit::Password);
  m_toggle = new QAction(this);
  m_toggle->setObjectName(key + QStringLiteral("-visibility-action"));
  input()->addAction(m_toggle, QLineEdit::TrailingPosition);
  // The line edit makes a tool button for the action; it is the eye tests and users press.
  for (QToolButton *button : input()->findChildren<QToolButton *>()) {
    if (button->defaultAction() == m_toggle) m_eye = button;
  }
  if (m_eye) {
    m_eye->setObjectName(key + QStringLiteral("-visibility"));
    m_eye->setCursor(Qt::PointingHandCursor);
  }
  connect(m_toggle, &QAction::triggered, this, [this] { setPasswordHidden(!m_hidden); });
  setPasswordHidden(true);
}

void PasswordField::setPasswordHidden(bool hidden) {
  m_hidden = hidden;
  input()->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
  m_toggle->setIcon(lineIcon(hidden ? Icon::Visibility : Icon::VisibilityOff, Theme::current().colors().onSurfaceVariant, 20));
  const QString tip = hidden ? QStringLiteral("显示密码") : QStringLiteral("隐藏密码");
  // No text on the action: the eye shows its icon only, and a text would make the button ask for
  // room the field does not give it; the tip is its tooltip and accessible name.
  m_toggle->setToolTip(tip);
  if (m_eye) m_eye->setAccessibleName(tip);
}

CodeField::CodeField(const QString &key, const QString &label, const QString &sendKey, async::Clock &clock,
                     QWidget *parent)
    : FormField(key, label, QString(), parent) {
  input()->setInputMethodHints(Qt::ImhDigitsOnly);
  m_countdown = new ResendCountdown(clock, this);
  m_send = new Button(QStringLiteral("发送验证码"), ButtonVariant::Tonal);
  m_send->setObjectName(sendKey);
  m_send->setMinimumWidth(tokens::kSendCodeButtonWidth);
  m_send->setMinimumHeight(tokens::kInputHeight);
  addTrailing(m_send);
  connect(m_send, &QPushButton::clicked, this, &CodeField::sendRequested);
  connect(m_countdown, &ResendCountdown::changed, this, &CodeField::refresh);
  refresh();
}

void CodeField::setSending(bool sending) {
  m_sending = sending;
  if (sending) setError(QString());
  refresh();
}

void CodeField::refresh() {
  m_send->setText(m_countdown->buttonText());
  m_send->setAccessibleName(m_countdown->buttonText());
  // The code comes next: a send button that had the focus hands it to the input, not to whatever
  // follows the button.
  const bool hadFocus = m_send->hasFocus();
  m_send->setBusy(m_sending);
  m_send->setEnabled(m_countdown->canResend() && !m_sending);
  if (hadFocus && !m_send->isEnabled() && input()->isEnabled()) input()->setFocus(Qt::OtherFocusReason);
}

}  // namespace veltro::kit
