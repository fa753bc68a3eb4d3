#pragma once
// The action bar under a record form: "保存草稿" with the draft state beside it on the left, the
// main button (at least 140 x 48) on the right; "正在保存" and both buttons off while saving.
// Element keys: "record-form-actions", "record-save-draft", "record-form-status", "record-submit".

#include <QWidget>
#include <functional>
#include <optional>

class QLabel;

namespace veltro::kit {
class Button;
}

namespace veltro::business {

struct EnterpriseRecordFormActionsParameters {
  std::function<void()> onSaveDraft;  // none: the draft button is off
  std::function<void()> onSubmit;     // none: the main button is off
  bool saving = false;
  std::optional<QString> statusText;
  std::function<void()> onStatusTap;  // given: the status text is a button
  bool showSaveDraft = true;
  QString submitLabel = QStringLiteral("提交记录");
};

class EnterpriseRecordFormActions : public QWidget {
  Q_OBJECT

 public:
  using Parameters = EnterpriseRecordFormActionsParameters;
  static constexpr int kMaxContentWidth = 1040;

  explicit EnterpriseRecordFormActions(Parameters parameters, QWidget *parent = nullptr);
  void setParameters(Parameters parameters);

  [[nodiscard]] kit::Button *saveDraftButton() const { return m_draft; }
  [[nodiscard]] kit::Button *submitButton() const { return m_submit; }
  [[nodiscard]] kit::Button *statusButton() const { return m_statusButton; }
  [[nodiscard]] QLabel *statusLabel() const { return m_statusLabel; }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  void refresh();

  Parameters m_parameters;
  kit::Button *m_draft = nullptr;
  kit::Button *m_statusButton = nullptr;
  QLabel *m_statusLabel = nullptr;
  kit::Button *m_submit = nullptr;
};

}  // namespace veltro::business
