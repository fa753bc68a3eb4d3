#pragma once
// The "记录规则" tab: the record rules as cards (one keyed model, updated row by row), the draft
// deletion policy, and the entries that open the record rule editor or hand a linked rule to the
// page's automatic rule association flow. Every change is one save through the page's callback.

#include "rules/rule_rows.h"
#include "foundation/lists/keyed_list_model.h"
#include "rules/widgets/rules_panel_inputs.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace veltro::kit {
class Button;
}

namespace veltro::rules {

struct RecordRuleCard {
  Json rule;
  QString key;
  QString title;
  TextPairs facts;
  QStringList chips;
  bool operator==(const RecordRuleCard &) const = default;
};

class RecordRuleCardsModel : public kit::KeyedListModel<RecordRuleCard> {
  Q_OBJECT

 public:
  enum Role { TitleRole = Qt::UserRole + 1 };
  explicit RecordRuleCardsModel(QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
};

// The cards of the rules in list order (with a focus object, only its rules). Rules without an id
// are keyed by their place so each still gets its card.
[[nodiscard]] QList<RecordRuleCard> recordRuleCards(const Json &config, const std::optional<Json> &focus,
                                                    const QList<Json> &objects);

struct RecordRulesPanelCallbacks {
  std::function<QCoro::Task<>(Json editedConfig, QString reason)> onSave;
  // After onSave: why the save did not go through, its change handed back to the editor that is
  // still open (none: it went through).
  std::function<std::optional<QString>()> takeSaveRefusal;
  std::function<QCoro::Task<>(std::optional<Json> recordRule)> onAutomaticRules;
  std::function<bool(const Json &rule)> canConfigure;
};

class EnterpriseRecordRulesPanel : public QWidget {
  Q_OBJECT

 public:
  // The dialogs the panel opens; the defaults are this area's editors, tests put in their own.
  struct Dialogs {
    // Hands the edited row to the save while the editor stays open; a refusal keeps it open.
    using Submit = std::function<QCoro::Task<std::optional<QString>>(Json row)>;
    // The record rule editor: none when cancelled, else the row with "_reason" (saved through
    // `submit` when the editor used it).
    std::function<QCoro::Task<std::optional<Json>>(QWidget *parent, std::optional<Json> rule, bool manualOnly, Submit submit)>
        rule;
    // The draft deletion policy: none, or {"draftDeletionMode", "_reason"}.
    std::function<QCoro::Task<std::optional<Json>>(QWidget *parent, QString mode)> deletionPolicy;
  };

  EnterpriseRecordRulesPanel(const RulesPanelInputs &inputs, RecordRulesPanelCallbacks callbacks,
                             QWidget *parent = nullptr);
  ~EnterpriseRecordRulesPanel() override;

  void setInputs(const RulesPanelInputs &inputs);
  void setDialogs(Dialogs dialogs);
  [[nodiscard]] RecordRuleCardsModel *model() const { return m_model; }
  [[nodiscard]] QWidget *cardFor(const QString &key) const { return m_cards.value(key); }

  QCoro::Task<> edit(std::optional<Json> rule, bool manualOnly = false);
  QCoro::Task<> deletionPolicy();
  // Saves the edited row (with "_reason") into a copy of the document.
  QCoro::Task<> saveRow(Json edited);

 Q_SIGNALS:
  void writeFinished();

 private:
  void refresh();
  void placeCards();
  QWidget *makeCard(const RecordRuleCard &card);
  void fillCard(QWidget *widget, const RecordRuleCard &card);
  [[nodiscard]] bool idle() const { return !m_inputs.writing && !m_busy; }
  QCoro::Task<bool> waitForWrite();
  QCoro::Task<> save(Json config, QString reason);

  RulesPanelInputs m_inputs;
  RecordRulesPanelCallbacks m_callbacks;
  Dialogs m_dialogs;
  RecordRuleCardsModel *m_model = nullptr;
  bool m_busy = false;
  QVBoxLayout *m_cardsLayout = nullptr;
  kit::Button *m_create = nullptr;
  QWidget *m_deletionRow = nullptr;
  QLabel *m_deletionMode = nullptr;
  kit::Button *m_link = nullptr;
  QWidget *m_empty = nullptr;
  QHash<QString, QPointer<QWidget>> m_cards;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace veltro::rules
