#pragma once
// A labelled text input: the label above, the input with optional widgets beside it, and the
// validation message under it. The message clears as soon as the user edits the input, so an error
// never stands under a corrected value. PasswordField puts its eye inside the input; CodeField
// brings the "发送验证码" button with its resend countdown.

#include "foundation/async/clock.h"

#include <QString>
#include <QWidget>

class QAction;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace veltro::kit {

class FormField : public QWidget {
  Q_OBJECT

 public:
  // `key` names the parts: "<key>" for the input, "<key>-label" and "<key>-error".
  FormField(const QString &key, const QString &label, const QString &hint = QString(), QWidget *parent = nullptr);

  [[nodiscard]] QLineEdit *input() const { return m_input; }
  [[nodiscard]] QString text() const;
  void setText(const QString &text);
  void setLabel(const QString &label);
  [[nodiscard]] QString label() const;
  // Adds a widget after the input (the field takes ownership).
  void addTrailing(QWidget *widget);

  // Shows the validation message under the input (empty: none) and marks the input.
  void setError(const QString &message);
  [[nodiscard]] QString error() const;

 Q_SIGNALS:
  // The user changed the text (not setText).
  void edited();
  // Enter in the input.
  void submitted();

 private:
  QLabel *m_label = nullptr;
  QLineEdit *m_input = nullptr;
  QHBoxLayout *m_row = nullptr;
  QLabel *m_error = nullptr;
};

class Button;
class ResendCountdown;

// A password input with the eye inside the field, at its end ("<key>-visibility"), obscured at first.
class PasswordField : public FormField {
  Q_OBJECT

 public:
  PasswordField(const QString &key, const QString &label, const QString &hint = QString(), QWidget *parent = nullptr);

  [[nodiscard]] bool isPasswordHidden() const { return m_hidden; }
  void setPasswordHidden(bool hidden);
  [[nodiscard]] QToolButton *eyeButton() const { return m_eye; }

 private:
  QAction *m_toggle = nullptr;
  QToolButton *m_eye = nullptr;
  bool m_hidden = true;
};

// A text-message code input with its "发送验证码" button (`sendKey`) beside it. The button follows
// the field's resend countdown ("<n>s 后重发") and shows a ring while a request runs. A new request
// makes the field's message stale ("验证码不能为空" while a code is on its way): it clears.
class CodeField : public FormField {
  Q_OBJECT

 public:
  CodeField(const QString &key, const QString &label, const QString &sendKey, async::Clock &clock,
            QWidget *parent = nullptr);

  [[nodiscard]] ResendCountdown &countdown() const { return *m_countdown; }
  [[nodiscard]] Button *sendButton() const { return m_send; }
  void setSending(bool sending);
  [[nodiscard]] bool isSending() const { return m_sending; }

 Q_SIGNALS:
  void sendRequested();

 private:
  void refresh();

  ResendCountdown *m_countdown = nullptr;
  Button *m_send = nullptr;
  bool m_sending = false;
};

}  // namespace veltro::kit
