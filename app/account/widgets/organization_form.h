#pragma once
// The one-field form of the organization gate and the organization menu: a labelled input, the
// error band under it, the submit button (a spinner in place of its icon while busy) and
// "返回单位列表". The input keeps its text while the form is hidden and after a submit.
//
// Element keys: the form itself is named by its owner ("organization-create" / "-join"); inside,
// "organization-form-input", "organization-form-error", "organization-form-submit",
// "organization-form-back".

#include "kit/icons.h"

#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;

namespace veltro::kit {
class Button;
class MessageBand;
class ProgressRing;
}  // namespace veltro::kit

namespace veltro::account {

struct OrganizationFormSpec {
  QString label;
  QString hint;
  QString submitLabel;
  kit::Icon submitIcon = kit::Icon::AddBusiness;
  bool upperCase = false;  // invite codes are typed in capitals
};

class OrganizationForm : public QWidget {
  Q_OBJECT

 public:
  OrganizationForm(const QString &key, OrganizationFormSpec spec, QWidget *parent = nullptr);

  [[nodiscard]] QLineEdit *input() const { return m_input; }
  [[nodiscard]] QString text() const;
  void setErrorText(const std::optional<QString> &error);
  [[nodiscard]] std::optional<QString> errorText() const;
  void setBusy(bool busy);
  [[nodiscard]] bool isBusy() const { return m_busy; }
  // Puts the keyboard focus into the input (when the form opens).
  void focusInput();

 Q_SIGNALS:
  void submitRequested();
  void backRequested();
  // The user changed the input: its error is out of date (the band is hidden already).
  void edited();

 private:
  OrganizationFormSpec m_spec;
  QLineEdit *m_input = nullptr;
  kit::MessageBand *m_error = nullptr;
  kit::Button *m_submit = nullptr;
  kit::ProgressRing *m_ring = nullptr;
  kit::Button *m_back = nullptr;
  bool m_busy = false;
};

}  // namespace veltro::account
