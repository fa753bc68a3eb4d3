#pragma once
// The linkage rule page ("企业联动", the "联动" segment of the smart devices screen): every rule of
// the identity with its trigger, actions, last results and state; enabling (after the trigger
// controller's readiness checks and a confirmation) and pausing. The state is UI-free; the page
// renders it as one card per rule from a keyed model.
//
// The rule editor (smart_scene_editor.h) is shown in the list's place to create, edit or copy a rule.

#include "devices/models/smart_device.h"
#include "devices/models/smart_rule.h"
#include "devices/models/smart_scene_texts.h"
#include "foundation/lists/keyed_list_model.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QProgressBar;
class QScrollArea;

namespace veltro::kit {
class Button;
class ModelRowView;
}  // namespace veltro::kit

namespace veltro::devices {

class SmartDeviceService;
class SmartSceneEditor;

// The reason text of a readiness code ("telemetry_missing", ...); the generic one for any other.
[[nodiscard]] QString sceneReadinessText(const std::optional<QString> &code);

class SmartScenesState : public QObject {
  Q_OBJECT

 public:
  using IsCurrent = std::function<bool()>;
  // Asks the user to enable with this text; true when they chose "启用".
  using Confirm = std::function<QCoro::Task<bool>(QString text)>;
  static constexpr int kNodeReadsAtOnce = 4;

  SmartScenesState(SmartDeviceService &service, IsCurrent isCurrent, QObject *parent = nullptr);
  ~SmartScenesState() override;

  QCoro::Task<> load();
  QCoro::Task<> toggle(SmartRule rule, Confirm confirm);

  [[nodiscard]] const QList<SmartRule> &rules() const { return m_rules; }
  [[nodiscard]] const QList<SmartDevice> &devices() const { return m_devices; }
  [[nodiscard]] const QList<SmartNode> &nodes() const { return m_nodes; }
  [[nodiscard]] const std::optional<QString> &message() const { return m_message; }
  [[nodiscard]] bool loading() const { return m_loading; }
  [[nodiscard]] bool busy() const { return m_busy; }
  [[nodiscard]] bool isCurrent() const { return m_isCurrent && m_isCurrent(); }

  // ---- texts ----
  [[nodiscard]] QString name(const QString &deviceId) const;
  [[nodiscard]] QString actionName(const QString &deviceId, const Json &action) const;
  [[nodiscard]] QString summary(const SmartRule &rule) const;
  [[nodiscard]] bool canManage(const SmartRule &rule) const;
  [[nodiscard]] bool anyManageable() const;
  [[nodiscard]] bool simulated(const QString &deviceId) const;
  // The confirmation's text for enabling the rule.
  [[nodiscard]] QString confirmText(const SmartRule &rule) const;

 Q_SIGNALS:
  void changed();

 private:
  [[nodiscard]] const SmartDevice *deviceOf(const QString &deviceId) const;

  SmartDeviceService &m_service;
  IsCurrent m_isCurrent;
  QList<SmartRule> m_rules;
  QList<SmartDevice> m_devices;
  QList<SmartNode> m_nodes;
  std::optional<QString> m_message;
  bool m_loading = true;
  bool m_busy = false;
  quint64 m_generation = 0;
};

// One line of a card's "动作与回执": an action row or a result row, or the divider between them, or
// the closing note.
struct SmartRuleDetail {
  enum class Icon { none, power, tuning, speed, warning, receipt };
  Icon icon = Icon::none;
  QString title;
  QString subtitle;
  bool divider = false;
  friend bool operator==(const SmartRuleDetail &, const SmartRuleDetail &) = default;
};

// One rule card as the page shows it.
struct SmartRuleCardEntry {
  QString key;  // "smart-scene-rule-<ruleId>"
  SmartRule rule;
  QString title;
  QString badge;
  int tone = 0;  // 0 neutral, 1 enabled, 2 fault
  QString trigger;
  QString condition;
  QString actionsTitle;
  QStringList actions;
  QString resultSummary;  // empty: not shown
  bool resultFault = false;
  QList<SmartRuleDetail> details;  // "动作与回执"
  bool manageable = false;
  QString toggleLabel;
  bool toggleEnabled = false;
  bool editEnabled = false;  // a rule must be paused to be edited
  bool copyEnabled = false;
  friend bool operator==(const SmartRuleCardEntry &a, const SmartRuleCardEntry &b) {
    return a.key == b.key && a.title == b.title && a.badge == b.badge && a.tone == b.tone && a.trigger == b.trigger &&
           a.condition == b.condition && a.actionsTitle == b.actionsTitle && a.actions == b.actions &&
           a.resultSummary == b.resultSummary && a.resultFault == b.resultFault && a.details == b.details &&
           a.manageable == b.manageable && a.toggleLabel == b.toggleLabel && a.toggleEnabled == b.toggleEnabled &&
           a.editEnabled == b.editEnabled && a.copyEnabled == b.copyEnabled;
  }
};

class SmartRuleCardModel : public kit::KeyedListModel<SmartRuleCardEntry> {
 public:
  explicit SmartRuleCardModel(QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};

class SmartScenesScreen : public QWidget {
  Q_OBJECT

 public:
  SmartScenesScreen(SmartDeviceService &service, SmartScenesState::IsCurrent isCurrent, QWidget *parent = nullptr);

  [[nodiscard]] SmartScenesState &state() { return *m_state; }
  [[nodiscard]] SmartRuleCardModel *cards() const { return m_cards; }
  // The card of a rule as the page builds it (public for tests).
  [[nodiscard]] SmartRuleCardEntry cardOf(const SmartRule &rule) const;
  // The editor shown in the list's place, or null.
  [[nodiscard]] SmartSceneEditor *editor() const { return m_editor; }
  // Shows the editor for a new rule (none), to edit a rule, or to copy it.
  void openEditor(std::optional<SmartRule> rule, bool copy);

 protected:
  void keyPressEvent(QKeyEvent *event) override;

 private:
  void render();
  void toggle(const QString &key);
  void closeEditor();

  SmartDeviceService &m_service;
  SmartScenesState::IsCurrent m_isCurrent;
  SmartSceneEditor *m_editor = nullptr;
  kit::Button *m_new = nullptr;

  SmartScenesState *m_state = nullptr;
  SmartRuleCardModel *m_cards = nullptr;
  QScrollArea *m_scroll = nullptr;
  QWidget *m_list = nullptr;
  QLabel *m_notCurrent = nullptr;
  kit::Button *m_refresh = nullptr;
  QProgressBar *m_progress = nullptr;
  QLabel *m_message = nullptr;
  QLabel *m_empty = nullptr;
  kit::ModelRowView *m_rows = nullptr;
};

}  // namespace veltro::devices
