#pragma once
// The form and workflow template tabs: the newest version of every template as cards (two to a row
// from 850 wide), the search and filters (a compact row under 600 wide), the version history, and
// the entries that create, adjust, disable and preview a template. Writes go to the page's
// callbacks; the cards follow the configuration row by row through a keyed model.

#include "foundation/lists/keyed_list_model.h"
#include "rules/widgets/rules_panel_inputs.h"
#include "rules/rule_rows.h"

#include <QHash>
#include <memory>
#include <QPointer>
#include <QWidget>

class QGridLayout;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace veltro::kit {
class AppInlineSearch;
class AppDropdownButtonFormField;
class Button;
class ChipRow;
}  // namespace veltro::kit

namespace veltro::rules {

// One card's row: the template (disabled ids already marked inactive) and the texts it shows.
struct TemplateCard {
  // Shared: a keystroke copies and compares cards, never their rows.
  std::shared_ptr<const Json> source;
  [[nodiscard]] const Json &row() const { return *source; }
  QString key;
  QString title;
  QString status;
  QString purpose;
  QString facts;
  QString objects;  // empty without objectIds
  QStringList steps;
  // What the filter reads, taken once per configuration.
  QString searchText;
  QString business;
  QString recordKind;
  QString objectType;  // empty when the row has none
  QStringList objectIds;
  bool operator==(const TemplateCard &) const = default;
};

class TemplateCardsModel : public kit::KeyedListModel<TemplateCard> {
  Q_OBJECT

 public:
  enum Role { TitleRole = Qt::UserRole + 1, StatusRole, PurposeRole, FactsRole };
  explicit TemplateCardsModel(QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
};

// Every card of a configuration (newest versions, disabled ids marked), in list order.
[[nodiscard]] QList<TemplateCard> allTemplateCards(const Json &config, bool workflow);
// The cards that pass the filter (the same test as templateMatches, on the cards' own texts).
[[nodiscard]] QList<TemplateCard> filterTemplateCards(const QList<TemplateCard> &cards, const TemplateFilter &filter);

struct TemplatesPanelCallbacks {
  std::function<QCoro::Task<>(Json templateRow, QString reason)> onPublish;
  std::function<QCoro::Task<>(QString templateVersionId, QString reason)> onDisable;
  std::function<bool(const Json &templateRow)> canConfigure;
  AutomaticOptions automaticOptions;
  PreviewRecord previewRecord;
};

class EnterpriseTemplatesPanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kNarrowBelow = 600;
  static constexpr int kTwoCardsFrom = 850;
  static constexpr int kCardGap = 16;

  // The dialogs the cards open; the defaults are this area's editors, tests put in their own.
  struct Dialogs {
    std::function<QCoro::Task<std::optional<Json>>(QWidget *parent, std::optional<Json> templateRow, bool scopeLocked)>
        edit;
    std::function<QCoro::Task<std::optional<QString>>(QWidget *parent, Json templateRow)> disableReason;
    std::function<QCoro::Task<>(QWidget *parent, Json templateRow)> preview;
  };

  EnterpriseTemplatesPanel(const RulesPanelInputs &inputs, bool workflow, TemplatesPanelCallbacks callbacks,
                           QWidget *parent = nullptr);
  ~EnterpriseTemplatesPanel() override;

  void setInputs(const RulesPanelInputs &inputs);
  void setDialogs(Dialogs dialogs);

  [[nodiscard]] TemplateCardsModel *model() const { return m_model; }
  [[nodiscard]] const TemplateFilter &filter() const { return m_filter; }
  [[nodiscard]] bool isNarrow() const { return m_narrow; }
  [[nodiscard]] int cardColumns() const { return m_columns; }
  [[nodiscard]] QWidget *cardFor(const QString &key) const { return m_cards.value(key); }

  void setQuery(const QString &query);
  void setStatusFilter(const QString &status);
  void setRunningOnly(bool on);
  void setBeyondFocus(bool on);

  QCoro::Task<> edit(std::optional<Json> templateRow);
  QCoro::Task<> disable(Json templateRow);
  void showVersions(const QString &key);

 Q_SIGNALS:
  // The page's write ended (a new configuration or a failure arrived).
  void writeFinished();

 protected:
  void resizeEvent(QResizeEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

 private:
  void buildFilters();
  void syncFilters();
  void refresh();
  void placeCards();
  QWidget *makeCard(const TemplateCard &card);
  void fillCard(QWidget *widget, const TemplateCard &card);
  [[nodiscard]] bool canWrite(const Json &row) const;

  RulesPanelInputs m_inputs;
  bool m_workflow = false;
  TemplatesPanelCallbacks m_callbacks;
  Dialogs m_dialogs;
  TemplateFilter m_filter;
  QList<TemplateCard> m_allCards;  // of m_inputs.config
  TemplateCardsModel *m_model = nullptr;
  bool m_narrow = false;
  int m_columns = 1;
  bool m_busy = false;  // a dialog of this panel awaits a write

  QVBoxLayout *m_layout = nullptr;
  kit::Button *m_create = nullptr;
  QWidget *m_wideFilters = nullptr;
  QWidget *m_narrowFilters = nullptr;
  kit::AppInlineSearch *m_wideSearch = nullptr;
  kit::AppInlineSearch *m_narrowSearch = nullptr;
  QWidget *m_focusChip = nullptr;
  QWidget *m_runningChip = nullptr;
  QList<QWidget *> m_statusChips;
  kit::AppDropdownButtonFormField *m_statusSelect = nullptr;
  QWidget *m_scopeMenu = nullptr;
  QLabel *m_empty = nullptr;
  QWidget *m_cardArea = nullptr;
  QGridLayout *m_grid = nullptr;
  QHash<QString, QPointer<QWidget>> m_cards;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace veltro::rules
