#pragma once
// The linkage rule editor: a new draft, an edited rule or a copy. The user picks the trigger sensor
// among the sensors of the controllers whose rules they may manage, the condition with its bounds,
// a duration and a restore buffer, and 1 to 16 outputs with their restore behaviour; the editor
// checks the form, builds the definition and saves it. After a save whose result is unclear it
// locks itself, so that a repeated save cannot create the rule twice. The state is UI-free.

#include "devices/models/smart_device.h"
#include "devices/models/smart_rule.h"

#include <QObject>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace veltro::kit {
class AppDropdownButtonFormField;
class UnsavedInputGuard;
class Button;
class FormField;
}  // namespace veltro::kit

namespace veltro::devices {

class SmartDeviceService;

struct SceneActionInput {
  SmartNode node;
  bool on = true;                        // relay: switch on; drive: run
  QString value = QStringLiteral("0");   // analog setpoint, millivolts
  QString restore = QStringLiteral("0"); // analog restore value, millivolts
};

class SmartSceneEditorState : public QObject {
  Q_OBJECT

 public:
  using IsCurrent = std::function<bool()>;
  static constexpr int kNodeReadsAtOnce = 4;
  static constexpr int kMaxActions = 16;
  static constexpr qint64 kMaxDurationSec = 86400;

  SmartSceneEditorState(SmartDeviceService &service, IsCurrent isCurrent, std::optional<SmartRule> rule, bool copy,
                        QObject *parent = nullptr);

  QCoro::Task<> load();
  // True when the rule was saved (the owner then closes the editor).
  QCoro::Task<bool> save();

  // ---- the form ----
  QString name = QStringLiteral("新联动场景");
  QString lower;
  QString upper;
  QString duration = QStringLiteral("0");
  QString hysteresis = QStringLiteral("0");
  QString condition = QStringLiteral("inside");  // inside, outside, above, below
  QList<SceneActionInput> actions;

  void chooseSensor(const SmartNode &sensor);  // empties both bounds
  void chooseOutput(const SmartNode &output);
  // Adds the chosen output; false (with a message) when it is there already.
  bool addAction();
  void removeAction(int index);

  [[nodiscard]] QList<SmartNode> sources() const;
  [[nodiscard]] QList<SmartNode> outputs() const;
  [[nodiscard]] QString label(const SmartNode &node) const;
  [[nodiscard]] const std::optional<SmartNode> &sensor() const { return m_sensor; }
  [[nodiscard]] const std::optional<SmartNode> &output() const { return m_output; }
  [[nodiscard]] bool loading() const { return m_loading; }
  [[nodiscard]] bool saving() const { return m_saving; }
  [[nodiscard]] bool locked() const { return m_locked; }
  [[nodiscard]] const std::optional<QString> &message() const { return m_message; }
  [[nodiscard]] bool isCurrent() const { return m_isCurrent && m_isCurrent(); }
  [[nodiscard]] bool editingExisting() const { return m_rule.has_value() && !m_copy; }
  [[nodiscard]] QString title() const;
  // The checks on save: the text of the first that fails, or none.
  [[nodiscard]] std::optional<QString> check() const;
  // The field the message is about, when a check on save put it there: "name", "lower", "upper",
  // "duration", "hysteresis", "actions" (the action list), "value:<n>" or "restore:<n>" (the
  // fields of action n); empty for a message about no field.
  [[nodiscard]] const QString &messageField() const { return m_messageField; }
  // The definition the save sends (after the checks passed). Only the bounds the condition uses.
  [[nodiscard]] Json definition() const;
  // The form as typed, for its local copy: the nodes by key, the texts as they stand.
  [[nodiscard]] Json input() const;
  // Brings a kept copy back once the nodes are loaded; nodes that are gone are left out.
  void restoreInput(const Json &input);
  // "linkage-rule:<rule id>" for an edited rule, "linkage-rule:copy:<rule id>" for a copy,
  // "linkage-rule:new" for a new draft.
  [[nodiscard]] QString copyKey() const;

 Q_SIGNALS:
  void changed();
  // Actions were added or removed (the page rebuilds their cards).
  void actionsChanged();

 private:
  SmartDeviceService &m_service;
  IsCurrent m_isCurrent;
  std::optional<SmartRule> m_rule;
  bool m_copy = false;
  QList<SmartDevice> m_devices;
  QList<SmartNode> m_nodes;
  std::optional<SmartNode> m_sensor;
  std::optional<SmartNode> m_output;
  struct Refusal {
    QString message;
    QString field;
  };
  [[nodiscard]] std::optional<Refusal> refusal() const;

  std::optional<QString> m_message;
  QString m_messageField;
  bool m_loading = true;
  bool m_saving = false;
  bool m_locked = false;
};

class SmartSceneEditor : public QWidget {
  Q_OBJECT

 public:
  SmartSceneEditor(SmartDeviceService &service, SmartSceneEditorState::IsCurrent isCurrent,
                   std::optional<SmartRule> rule, bool copy, QWidget *parent = nullptr);

  [[nodiscard]] SmartSceneEditorState &state() { return *m_state; }
  [[nodiscard]] kit::UnsavedInputGuard *unsavedGuard() const { return m_guard; }
  // The back button and Escape: asks "修改尚未保存" first while the form holds unsaved input.
  void requestClose();

 Q_SIGNALS:
  // Leaving was confirmed, or a save succeeded: the list returns and reloads.
  void closeRequested();

 protected:
  void keyPressEvent(QKeyEvent *event) override;

 private:
  void render();
  void rebuildActions();
  // Whether the form differs from what was loaded, told to the guard.
  void noteInput();
  QCoro::Task<> loadAndOffer();
  // A check on save that refused: its message at its field, which is brought into view and focused.
  void pointAtRefusal();
  // Sets a chooser's entries and value only when they changed (a rebuild would close an open menu).
  static void showChoices(kit::AppDropdownButtonFormField *field, const QList<QPair<QString, QString>> &items,
                          const QString &value);

  SmartSceneEditorState *m_state = nullptr;
  kit::UnsavedInputGuard *m_guard = nullptr;
  // The form as loaded; none while loading.
  std::optional<Json> m_loaded;
  QWidget *m_scroll = nullptr;
  QWidget *m_column = nullptr;
  QLabel *m_notCurrent = nullptr;
  kit::Button *m_back = nullptr;
  QLabel *m_title = nullptr;
  QProgressBar *m_progress = nullptr;
  QLabel *m_message = nullptr;
  QWidget *m_form = nullptr;
  kit::FormField *m_name = nullptr;
  QLabel *m_noSensor = nullptr;
  kit::AppDropdownButtonFormField *m_sensor = nullptr;
  QLabel *m_sensorLine = nullptr;
  kit::AppDropdownButtonFormField *m_condition = nullptr;
  kit::FormField *m_lower = nullptr;
  kit::FormField *m_upper = nullptr;
  kit::Button *m_timingToggle = nullptr;
  QWidget *m_timing = nullptr;
  kit::FormField *m_duration = nullptr;
  kit::FormField *m_hysteresis = nullptr;
  kit::AppDropdownButtonFormField *m_output = nullptr;
  kit::Button *m_add = nullptr;
  QLabel *m_addError = nullptr;
  QVBoxLayout *m_actionCards = nullptr;
  QVBoxLayout *m_restoreRows = nullptr;
  kit::Button *m_save = nullptr;
};

}  // namespace veltro::devices
