#pragma once
// A labelled text input of the account forms: the label above, the input with optional widgets
// beside it (a code button, an eye button), and the validation message under it.

#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace veltro::account {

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

 private:
  QLabel *m_label = nullptr;
  QLineEdit *m_input = nullptr;
  QHBoxLayout *m_row = nullptr;
  QLabel *m_error = nullptr;
};

// The "发送验证码" button beside a code field (its text follows the resend countdown).
[[nodiscard]] QPushButton *createSendCodeButton(const QString &objectName);
// The eye button beside a password field, and its icon and tip for the field's state.
[[nodiscard]] QToolButton *createPasswordEye(const QString &objectName);
void showPasswordEye(QToolButton *eye, bool hidden);

}  // namespace veltro::account
