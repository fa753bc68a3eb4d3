#pragma once
// The one modal editor of every configuration change. The opener builds the fields (usually with
// configInput and configSelect) and a function reading them into a row; the dialog lays them out,
// asks for the reason of the change, validates when saving and answers the row with the trimmed
// reason under "_reason". It writes nothing itself. Cancelling after a change asks first, and so does
// every way out of the window; while the change is not handed over, its typed texts are kept on
// this computer and offered when the same editor opens again ("恢复未保存的内容").
//
//   auto *dialog = new ConfigurationEditorDialog({"编辑部门"}, fields, values, this);
//   const std::optional<Json> answer = co_await ConfigurationEditorDialog::open(dialog);
//
// Openers rebuild the fields on each of their own picks (rebuild()), which marks the dialog changed.

#include "foundation/json/json.h"
#include "kit/dialog.h"
#include "members/widgets/configuration_form_controls.h"

#include <QLayout>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;

namespace veltro::kit {
class UnsavedInputGuard;
}

namespace veltro::members {

// Fields left to right, wrapped, 16 apart: from 620 wide a text or dropdown field takes half the
// width less the gap, every other control and every field below 620 the whole width.
class ConfigurationFieldsLayout : public QLayout {
  Q_OBJECT

 public:
  static constexpr int kSpacing = 16;
  static constexpr int kTwoColumnWidth = 620;

  explicit ConfigurationFieldsLayout(QWidget *parent = nullptr);
  ~ConfigurationFieldsLayout() override;

  void addItem(QLayoutItem *item) override;
  [[nodiscard]] int count() const override { return static_cast<int>(m_items.size()); }
  [[nodiscard]] QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
  QLayoutItem *takeAt(int index) override;
  [[nodiscard]] Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;
  [[nodiscard]] QSize minimumSize() const override;
  [[nodiscard]] QSize sizeHint() const override;
  void setGeometry(const QRect &rect) override;

  // Whether a control counts as a field that may stand beside another.
  [[nodiscard]] static bool isHalfWidthField(const QWidget *widget);

 private:
  int place(const QRect &rect, bool apply) const;
  QList<QLayoutItem *> m_items;
};

class ConfigurationEditorDialog : public kit::Dialog {
  Q_OBJECT

 public:
  using Fields = std::function<QList<QWidget *>()>;
  using Values = std::function<Json()>;

  // Given: "保存设置" hands the answer over while the dialog stays open, busy; no refusal closes it
  // with the answer, a refusal is shown in the dialog with the input kept, to correct and save again.
  using Submit = std::function<QCoro::Task<std::optional<QString>>(Json answer)>;

  struct Options {
    QString title;
    std::optional<QString> note;
    bool reasonRequired = true;
    Submit submit = {};
  };

  static constexpr char kReasonLabel[] = "变更原因";

  ConfigurationEditorDialog(Options options, Fields fields, Values values, QWidget *parent = nullptr);
  ~ConfigurationEditorDialog() override;

  // Opens the dialog over the window and answers the row with "_reason", or none when cancelled.
  static QCoro::Task<std::optional<Json>> open(ConfigurationEditorDialog *dialog);

  // Builds the fields again (an opener's choice changed); the old ones go.
  void rebuild();
  // "保存设置": validates, then closes with the answer.
  void save();
  // "取消", a click beside the dialog and Esc: close at once while unchanged, else ask first.
  void reject() override;

  [[nodiscard]] bool isChanged() const { return m_changed; }
  [[nodiscard]] kit::UnsavedInputGuard *unsavedGuard() const { return m_guard; }
  // "configuration:<title>:<id of the row>", the id blank for a new row.
  [[nodiscard]] QString copyKey() const;
  [[nodiscard]] const QList<QPointer<QWidget>> &fields() const { return m_fields; }
  [[nodiscard]] ConfigInputField *reasonField() const { return m_reason; }
  [[nodiscard]] QWidget *fieldsArea() const { return m_area; }
  [[nodiscard]] const std::optional<Json> &answer() const { return m_answer; }
  // The leave question is open.
  [[nodiscard]] bool isAsking() const { return m_asking; }
  [[nodiscard]] bool isSubmitting() const { return m_submitting; }
  void setSubmit(Submit submit) { m_options.submit = std::move(submit); }
  // Shows why the last save did not go through (empty: none); the dialog counts as changed.
  void showRefusal(const QString &message);

  // 760 for the content where the window has room, rather than the usual dialog width.
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 private:
  void markChanged();
  void watch(QWidget *field);
  QCoro::Task<> askToLeave();
  QCoro::Task<> submit(Json answer);
  // The texts as typed, by field label, and the reason; applied back by label.
  [[nodiscard]] Json typedInput() const;
  void restoreTyped(const Json &kept);
  void restoreChoices(const Json &choices);
  // The change was handed over or given up: nothing is left to ask about or keep.
  void settle();

  Options m_options;
  Fields m_build;
  Values m_values;
  QWidget *m_area = nullptr;
  ConfigurationFieldsLayout *m_layout = nullptr;
  QList<QPointer<QWidget>> m_fields;
  ConfigTextController m_reasonText;
  ConfigInputField *m_reason = nullptr;
  std::optional<Json> m_answer;
  bool m_changed = false;
  bool m_asking = false;
  bool m_leaving = false;
  bool m_submitting = false;
  kit::UnsavedInputGuard *m_guard = nullptr;
};

// A member's account in the organization: role, status and position, or the taking in of a
// registered account (no row, or a configuration row whose "id" is not a number). Answers
// "memberId" or "userId", "roleKey", "status", "position" and "_reason".
class EnterpriseMemberAccountDialog : public QObject {
  Q_OBJECT

 public:
  explicit EnterpriseMemberAccountDialog(std::optional<Json> member, QWidget *parent = nullptr);

  [[nodiscard]] ConfigurationEditorDialog *dialog() const { return m_dialog; }
  [[nodiscard]] bool isExisting() const { return m_existing; }

  static QCoro::Task<std::optional<Json>> open(std::optional<Json> member, QWidget *parent);

 private:
  QList<QWidget *> fields();
  Json values() const;

  Json m_row;
  bool m_existing = false;
  ConfigTextController m_account;
  ConfigTextController m_position;
  QString m_role;
  QString m_status;
  ConfigurationEditorDialog *m_dialog = nullptr;
};

}  // namespace veltro::members
