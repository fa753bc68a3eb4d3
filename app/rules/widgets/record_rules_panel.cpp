/*
 * Shows the record rules of a config as cards and turns edits into a changed copy of that config,
 * handed to onSave. Data comes in through setInputs(), and refresh() turns the rows into cards for
 * the model, whose signals lead placeCards() and fillCard() to keep one widget per card key in
 * m_cards. Edits go the other way: a dialog answers, waitForWrite() lets a running write end, and
 * the answer is laid over the config held at that moment. The panel never changes its own config;
 * a saved one has to come back through setInputs(). The coroutines copy m_alive and test it after
 * a wait before they touch the panel again.
 */
#include "rules/widgets/record_rules_panel.h"

#include "foundation/async/guarded.h"
#include "members/utils/configuration_readers.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/chip.h"
#include "kit/flow_layout.h"
#include "kit/icons.h"
#include "kit/tokens.h"
#include "shell/widgets/organization_page_elements.h"

#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

namespace veltro::rules {

namespace {

using members::configRows;
using members::configText;

// The parent owns the label. The object name is optional, but fillCard() finds the card title by
// it, so a name used there must stay the same in both places.
QLabel *text(const QString &value, kit::TextRole role, QWidget *parent, const QString &name = {}) {
  auto *label = new QLabel(value, parent);
  label->setWordWrap(true);
  kit::setTextStyle(label, role);
  if (!name.isEmpty()) label->setObjectName(name);
  return label;
}

// The key is tested before it is read, because operator[] on a const Json must not be given a
// missing key. A config that is no object is read as a null Json.
QList<Json> ruleRows(const Json &config) {
  return configRows(config.is_object() && config.contains("recordRules") ? config["recordRules"] : Json());
}

// Opens the policy dialog on a click anywhere on the row.
class ClickRow : public QWidget {
 public:
  // The callback is called without a test, so it must not be empty. Strong focus lets the row be
  // reached by Tab and by click, which the key handling below depends on.
  ClickRow(std::function<void()> onClick, QWidget *parent) : QWidget(parent), m_onClick(std::move(onClick)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  // Acts on release and only inside the row, so a press can be called off by dragging away before
  // letting go.
  void mouseReleaseEvent(QMouseEvent *event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) m_onClick();
  }
  // Space, Return and Enter act like a click. Other keys go to the base class so that they keep
  // their usual handling.
  void keyPressEvent(QKeyEvent *event) override {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      m_onClick();
      return;
    }
    QWidget::keyPressEvent(event);
  }

 private:
  std::function<void()> m_onClick;
};

}  // namespace

// A row is identified by card.key, the same key that m_cards uses for the widgets, so keys have to
// be unique within one list.
RecordRuleCardsModel::RecordRuleCardsModel(QObject *parent)
    : KeyedListModel<RecordRuleCard>([](const RecordRuleCard &card) { return card.key; }, parent) {}

QVariant RecordRuleCardsModel::data(const QModelIndex &index, int role) const {
  // An index that is invalid or has a parent gives an empty QVariant before entry() is reached
  // with its row.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  if (role == Qt::DisplayRole || role == TitleRole) return entry(index.row()).title;
  return KeyedListModel::data(index, role);
}

// Builds the cards in config order, leaving out rules outside the focus when one is set. Title,
// facts and chips are computed here in full, so the widgets need no access to the config or the
// objects to show them.
QList<RecordRuleCard> recordRuleCards(const Json &config, const std::optional<Json> &focus, const QList<Json> &objects) {
  QList<RecordRuleCard> cards;
  const QList<Json> rules = ruleRows(config);
  QSet<QString> keys;
  for (qsizetype i = 0; i < rules.size(); ++i) {
    const Json &rule = rules.at(i);
    if (focus && !recordRuleInScope(rule, *focus)) continue;
    RecordRuleCard card;
    card.rule = rule;
    card.key = configText(rule, "id");
    // A missing or repeated id gets a key from its position, which keeps each such row on a card
    // of its own. Ids "a", "" and "a" give the keys "a", "#1" and "#2". The position counts all
    // rows of the config, including those the focus skips.
    if (card.key.isEmpty() || keys.contains(card.key)) card.key = QStringLiteral("#") + QString::number(i);
    keys.insert(card.key);
    card.title = recordRuleTitle(rule, objects, config);
    card.facts = recordRuleFacts(rule, objects, config);
    for (const Json &entry : ruleParameters(rule)) card.chips << ruleParameterChip(entry, rule, config);
    cards.append(std::move(card));
  }
  return cards;
}

EnterpriseRecordRulesPanel::EnterpriseRecordRulesPanel(const RulesPanelInputs &inputs, RecordRulesPanelCallbacks callbacks,
                                                       QWidget *parent)
    : QWidget(parent), m_inputs(inputs), m_callbacks(std::move(callbacks)) {
  setObjectName(QStringLiteral("record-rules-panel"));
  m_model = new RecordRuleCardsModel(this);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kit::tokens::kSpace12);

  auto *header = new QHBoxLayout;
  auto *titles = new QVBoxLayout;
  titles->addWidget(text(QStringLiteral("记录规则"), kit::TextRole::TitleMedium, this, QStringLiteral("record-rules-title")));
  auto *subtitle = text(QStringLiteral("正常记录按周期汇总检查，异常整改单独办理审核。"), kit::TextRole::BodySmall, this);
  kit::setTextColor(subtitle, QStringLiteral("onSurfaceVariant"));
  titles->addWidget(subtitle);
  header->addLayout(titles, 1);
  m_create = new kit::Button(QStringLiteral("人工规则"), kit::ButtonVariant::Filled, this);
  m_create->setObjectName(QStringLiteral("record-rules-create"));
  m_create->setIcon(kit::lineIcon(kit::Icon::Add, palette().color(QPalette::HighlightedText), 18));
  connect(m_create, &QPushButton::clicked, this, [this] { async::runDetached(edit(std::nullopt)); });
  header->addWidget(m_create, 0, Qt::AlignTop);
  layout->addLayout(header);

  // The row is a plain widget with its own click handling; the dialog runs as a detached coroutine
  // because a click handler cannot wait for it.
  m_deletionRow = new ClickRow([this] { async::runDetached(deletionPolicy()); }, this);
  m_deletionRow->setObjectName(QStringLiteral("record-rules-deletion"));
  kit::setStyleRole(m_deletionRow, QStringLiteral("outlined-card"));
  m_deletionRow->setAttribute(Qt::WA_StyledBackground);
  auto *deletion = new QHBoxLayout(m_deletionRow);
  deletion->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace10, kit::tokens::kSpace12,
                               kit::tokens::kSpace10);
  auto *deleteIcon = new QLabel(m_deletionRow);
  deleteIcon->setPixmap(kit::lineIcon(kit::Icon::Delete, palette().color(QPalette::WindowText), 20).pixmap(20, 20));
  deletion->addWidget(deleteIcon);
  auto *deletionTexts = new QVBoxLayout;
  deletionTexts->addWidget(text(QStringLiteral("草稿删除权限"), kit::TextRole::TitleSmall, m_deletionRow));
  m_deletionMode = text({}, kit::TextRole::BodySmall, m_deletionRow, QStringLiteral("record-rules-deletion-mode"));
  deletionTexts->addWidget(m_deletionMode);
  deletion->addLayout(deletionTexts, 1);
  auto *chevron = new QLabel(m_deletionRow);
  chevron->setPixmap(kit::lineIcon(kit::Icon::ChevronRight, palette().color(QPalette::WindowText), 20).pixmap(20, 20));
  deletion->addWidget(chevron);
  layout->addWidget(m_deletionRow);

  m_link = new kit::Button(QStringLiteral("关联已有自动规则"), kit::ButtonVariant::Outlined, this);
  m_link->setObjectName(QStringLiteral("record-rules-link"));
  // Passing no rule opens the automatic rules without a particular row; edit() passes the row when
  // it takes the same route.
  connect(m_link, &QPushButton::clicked, this, [this] {
    if (m_callbacks.onAutomaticRules) async::runDetached(m_callbacks.onAutomaticRules(std::nullopt));
  });
  layout->addWidget(m_link, 0, Qt::AlignLeft);

  m_empty = new QWidget(this);
  m_empty->setObjectName(QStringLiteral("record-rules-empty"));
  auto *empty = new QVBoxLayout(m_empty);
  empty->setContentsMargins(0, kit::tokens::kSpace24, 0, kit::tokens::kSpace24);
  empty->addWidget(text(QStringLiteral("尚未设置记录规则"), kit::TextRole::TitleSmall, m_empty), 0, Qt::AlignHCenter);
  auto *emptyText = text(QStringLiteral("按实际系统的启停条件和参数建立规则。"), kit::TextRole::BodySmall, m_empty);
  emptyText->setAlignment(Qt::AlignHCenter);
  empty->addWidget(emptyText);
  layout->addWidget(m_empty);

  m_cardsLayout = new QVBoxLayout;
  m_cardsLayout->setSpacing(kit::tokens::kSpace12);
  layout->addLayout(m_cardsLayout);
  layout->addStretch(1);

  // Changes to the set or order of rows need a new layout, while changed contents only need the
  // existing card filled again. A row without a widget is skipped in the second case, since
  // placeCards() makes and fills it.
  const auto place = [this] { placeCards(); };
  connect(m_model, &QAbstractItemModel::rowsInserted, this, place);
  connect(m_model, &QAbstractItemModel::rowsRemoved, this, place);
  connect(m_model, &QAbstractItemModel::rowsMoved, this, place);
  connect(m_model, &QAbstractItemModel::layoutChanged, this, place);
  connect(m_model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &from, const QModelIndex &to) {
    for (int row = from.row(); row <= to.row(); ++row) {
      if (QWidget *widget = m_cards.value(m_model->entry(row).key)) fillCard(widget, m_model->entry(row));
    }
  });
  // Comes last because it uses the widgets, the model and the connections made above.
  refresh();
}

// The flag is shared, so a suspended coroutine that holds a copy can still read it after the panel
// is gone.
EnterpriseRecordRulesPanel::~EnterpriseRecordRulesPanel() { *m_alive = false; }

// edit() and deletionPolicy() end without effect when the dialog function they need is empty.
void EnterpriseRecordRulesPanel::setDialogs(Dialogs dialogs) { m_dialogs = std::move(dialogs); }

// The new inputs are stored and shown before writeFinished is sent, so a coroutine waiting for it
// goes on with the new config. The signal marks only the change from writing to not writing;
// repeated calls with the same state send nothing.
void EnterpriseRecordRulesPanel::setInputs(const RulesPanelInputs &inputs) {
  const bool wasWriting = m_inputs.writing;
  m_inputs = inputs;
  refresh();
  if (wasWriting && !m_inputs.writing) Q_EMIT writeFinished();
}

void EnterpriseRecordRulesPanel::refresh() {
  const bool canEdit = m_inputs.canEdit;
  m_create->setVisible(canEdit);
  m_create->setEnabled(idle());
  m_link->setVisible(canEdit);
  m_link->setEnabled(idle());
  // The deletion policy is offered to managers only, and not while a focus narrows the panel.
  m_deletionRow->setVisible(m_inputs.isManager && !m_inputs.focus);
  m_deletionRow->setEnabled(idle());
  // Only the exact value "direct" shows direct deletion; a missing or unknown value is shown as
  // needing approval.
  m_deletionMode->setText(configText(m_inputs.config, "draftDeletionMode") == u"direct"
                              ? QStringLiteral("允许授权人员直接删除")
                              : QStringLiteral("申请审批后删除"));
  // Goes by all rules in the config, not by those left after the focus filter.
  m_empty->setVisible(ruleRows(m_inputs.config).isEmpty());
  m_model->setEntries(recordRuleCards(m_inputs.config, m_inputs.focus, m_inputs.objects));
  // Cards are filled again even when their entry is unchanged, because the buttons also depend on
  // canEdit, canConfigure and idle(), which are not part of the entry.
  for (int row = 0; row < m_model->rowCount(); ++row) {
    if (QWidget *widget = m_cards.value(m_model->entry(row).key)) fillCard(widget, m_model->entry(row));
  }
  placeCards();
}

// Brings the widgets in line with the model: drops cards whose key is gone, makes the missing ones
// and lays all of them out in model order. Widgets that stay are reused, and calling it again
// without a change gives the same layout.
void EnterpriseRecordRulesPanel::placeCards() {
  QSet<QString> keys;
  for (int row = 0; row < m_model->rowCount(); ++row) keys.insert(m_model->entry(row).key);
  for (auto it = m_cards.begin(); it != m_cards.end();) {
    if (!keys.contains(it.key()) || it.value().isNull()) {
      if (it.value()) {
        // Deletion is deferred because the removal may be reached from a click on a button of this
        // very card. Hiding takes the card out of view until then.
        it.value()->hide();
        it.value()->deleteLater();
      }
      it = m_cards.erase(it);
    } else {
      ++it;
    }
  }
  while (m_cardsLayout->count() > 0) delete m_cardsLayout->takeAt(0);
  for (int row = 0; row < m_model->rowCount(); ++row) {
    // This is a reference into m_cards, and a new key starts as a null pointer, so assigning the
    // made card also stores it in the map.
    QPointer<QWidget> &widget = m_cards[m_model->entry(row).key];
    if (!widget) widget = makeCard(m_model->entry(row));
    m_cardsLayout->addWidget(widget);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    widget->show();
  }
}

// Builds the frame of a card once and connects its buttons; everything that can change is left to
// fillCard(), which finds the parts by the object names set here.
QWidget *EnterpriseRecordRulesPanel::makeCard(const RecordRuleCard &card) {
  auto *widget = new QWidget(this);
  widget->setObjectName(QStringLiteral("record-rule-card-") + card.key);
  kit::setStyleRole(widget, QStringLiteral("outlined-card"));
  widget->setAttribute(Qt::WA_StyledBackground);
  auto *layout = new QVBoxLayout(widget);
  layout->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace12, kit::tokens::kSpace12,
                             kit::tokens::kSpace14);
  layout->setSpacing(kit::tokens::kSpace8);
  auto *head = new QHBoxLayout;
  head->addWidget(text({}, kit::TextRole::TitleSmall, widget, QStringLiteral("record-rule-title")), 1);
  const QString key = card.key;
  // Looks the rule up by key at the moment of the click. The widget outlives many refreshes, so a
  // rule captured here would go stale; if the row is gone, the click does nothing.
  const auto current = [this, key]() -> std::optional<Json> {
    const int row = m_model->rowOf(key);
    if (row < 0) return std::nullopt;
    return m_model->entry(row).rule;
  };
  auto *manual = new kit::Button(QStringLiteral("设置人工例行"), kit::ButtonVariant::Text, widget);
  manual->setObjectName(QStringLiteral("record-rule-manual"));
  connect(manual, &QPushButton::clicked, this, [this, current] {
    // The second argument asks for the routine-only form, which also keeps edit() from sending a
    // linked rule to the automatic rules.
    if (auto rule = current()) async::runDetached(edit(*rule, true));
  });
  head->addWidget(manual, 0, Qt::AlignTop);
  auto *editButton = new kit::Button(QString(), kit::ButtonVariant::Icon, widget);
  editButton->setObjectName(QStringLiteral("record-rule-edit"));
  editButton->setToolTip(QStringLiteral("修改记录规则"));
  editButton->setAccessibleName(QStringLiteral("修改记录规则"));
  editButton->setIcon(kit::lineIcon(kit::Icon::Edit, palette().color(QPalette::WindowText), 20));
  connect(editButton, &QPushButton::clicked, this, [this, current] {
    if (auto rule = current()) async::runDetached(edit(*rule));
  });
  head->addWidget(editButton, 0, Qt::AlignTop);
  layout->addLayout(head);
  auto *factsBox = new QWidget(widget);
  factsBox->setObjectName(QStringLiteral("record-rule-facts"));
  auto *factsLayout = new QVBoxLayout(factsBox);
  factsLayout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(factsBox);
  auto *chips = new QWidget(widget);
  chips->setObjectName(QStringLiteral("record-rule-parameters"));
  new kit::FlowLayout(chips);
  chips->layout()->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(chips);
  fillCard(widget, card);
  return widget;
}

void EnterpriseRecordRulesPanel::fillCard(QWidget *widget, const RecordRuleCard &card) {
  widget->findChild<QLabel *>(QStringLiteral("record-rule-title"))->setText(card.title);
  // canEdit is needed in every case. Without a canConfigure callback it decides alone; with one,
  // the callback must also accept this rule.
  const bool writable = m_inputs.canEdit && (!m_callbacks.canConfigure || m_callbacks.canConfigure(card.rule));
  auto *editButton = widget->findChild<QPushButton *>(QStringLiteral("record-rule-edit"));
  editButton->setVisible(writable);
  editButton->setEnabled(idle());
  auto *manual = widget->findChild<QPushButton *>(QStringLiteral("record-rule-manual"));
  // Only a "mixed" rule has this extra button, since its normal edit button may lead to the
  // automatic rules instead.
  manual->setVisible(writable && configText(card.rule, "sourceMode") == u"mixed");
  manual->setEnabled(idle());
  auto *factsBox = widget->findChild<QWidget *>(QStringLiteral("record-rule-facts"));
  auto *old = factsBox->findChild<shell::OrganizationFacts *>(QString(), Qt::FindDirectChildrenOnly);
  QList<QPair<QString, QString>> facts;
  QStringList flat;
  for (const auto &[label, value] : card.facts) {
    facts.append({label, value});
    flat << label << value;
  }
  // The facts block has no setter: it is made again only when a text changed.
  if (old == nullptr || old->property("facts").toStringList() != flat) {
    delete old;
    auto *fresh = new shell::OrganizationFacts(facts, factsBox);
    // Keeps the labels and values as one flat list for the next comparison: the pairs (a, b) and
    // (c, d) are stored as a, b, c, d.
    fresh->setProperty("facts", flat);
    factsBox->layout()->addWidget(fresh);
  }
  auto *chips = widget->findChild<QWidget *>(QStringLiteral("record-rule-parameters"));
  // The old chips are deleted at once, so they have left the layout before the new ones are added.
  qDeleteAll(chips->findChildren<kit::Chip *>(QString(), Qt::FindDirectChildrenOnly));
  for (const QString &label : card.chips) {
    auto *chip = new kit::Chip(kit::Chip::Kind::Action, label, chips);
    chip->setObjectName(QStringLiteral("record-rule-parameter"));
    // The chips only display parameters and have no click handler here, so they are kept out of
    // the Tab order.
    chip->setFocusPolicy(Qt::NoFocus);
    chips->layout()->addWidget(chip);
  }
  chips->setVisible(!card.chips.isEmpty());
}

// Waits until no write is running. True means the caller may go on with the current config; false
// means the panel was destroyed and must not be touched.
QCoro::Task<bool> EnterpriseRecordRulesPanel::waitForWrite() {
  const std::shared_ptr<bool> alive = m_alive;
  // The state is tested again after each signal, because another write may have begun before this
  // coroutine resumes.
  while (m_inputs.writing) {
    co_await qCoro(this, &EnterpriseRecordRulesPanel::writeFinished);
    if (!*alive) co_return false;
  }
  co_return true;
}

// Hands the config to onSave and holds m_busy meanwhile, which makes edit() and deletionPolicy()
// return at once. The refresh on either side updates the buttons.
QCoro::Task<> EnterpriseRecordRulesPanel::save(Json config, QString reason) {
  if (!m_callbacks.onSave) co_return;
  const std::shared_ptr<bool> alive = m_alive;
  m_busy = true;
  refresh();
  try {
    // An exception must not leave this function, or m_busy would stay set and no further edit
    // could start.
    co_await m_callbacks.onSave(std::move(config), std::move(reason));
  } catch (...) {
    // The page reports its failures itself.
  }
  if (!*alive) co_return;
  m_busy = false;
  refresh();
}

// Opens the right editor for a rule, or for a new one when none is given, and sees that the answer
// is saved once.
QCoro::Task<> EnterpriseRecordRulesPanel::edit(std::optional<Json> rule, bool manualOnly) {
  if (m_busy) co_return;
  const std::shared_ptr<bool> alive = m_alive;
  // A linked rule is edited with the automatic rules unless its mode is "manual" or the
  // routine-only form was asked for. A "mixed" rule with an automaticRuleId goes there from the
  // edit button, but reaches the dialog below from the manual button.
  if (!manualOnly && rule && rule->contains("automaticRuleId") && !(*rule)["automaticRuleId"].is_null() &&
      configText(*rule, "sourceMode") != u"manual") {
    if (m_callbacks.onAutomaticRules) co_await m_callbacks.onAutomaticRules(rule);
    co_return;
  }
  if (!m_dialogs.rule) co_return;
  // The save runs while the editor is open, so a refused one leaves the rule and the reason in view.
  auto submitted = std::make_shared<bool>(false);
  // Answers the dialog with the refusal text, or none when there is nothing to report. The
  // captures of a coroutine lambda live in the function object, so that object must outlast a
  // running call.
  Dialogs::Submit submit = [this, alive, submitted](Json row) -> QCoro::Task<std::optional<QString>> {
    *submitted = true;
    if (!*alive) co_return std::nullopt;
    co_await saveRow(std::move(row));
    // The save may have outlived the panel, so its callbacks are off limits until this test has
    // passed.
    if (!*alive) co_return std::nullopt;
    if (m_callbacks.takeSaveRefusal) co_return m_callbacks.takeSaveRefusal();
    co_return std::nullopt;
  };
  std::optional<Json> row = co_await m_dialogs.rule(this, rule, manualOnly, submit);
  // A dialog that used submit has already had its row saved, so its answer must not be saved
  // again. One that ignores submit and simply returns a row is saved below.
  if (!*alive || !row || !row->is_object() || *submitted) co_return;
  co_await saveRow(std::move(*row));
}

// Puts the edited row into a copy of the config and saves it. With ids a and b, an edited b takes
// the place of b, while a new c is added at the end.
QCoro::Task<> EnterpriseRecordRulesPanel::saveRow(Json edited) {
  const std::shared_ptr<bool> alive = m_alive;
  std::optional<Json> row = std::move(edited);
  // Must come before the config is read below, or the copy would be built on rows that the running
  // write is replacing.
  if (!co_await waitForWrite()) co_return;
  const QString reason = configText(*row, "_reason");
  // The reason travels with the row only from the dialog to here; it goes to onSave separately and
  // must not be stored in the rule.
  row->erase("_reason");
  Json rules = Json::array();
  bool replaced = false;
  const QString id = configText(*row, "id");
  for (const Json &existing : ruleRows(m_inputs.config)) {
    // Only the first row with this id is replaced, so the order and the number of the other rows
    // stay as they were.
    if (!replaced && configText(existing, "id") == id) {
      rules.push_back(*row);
      replaced = true;
    } else {
      rules.push_back(existing);
    }
  }
  if (!replaced) rules.push_back(*row);
  // Starting from the whole config keeps its other keys. A config that is no object starts as an
  // empty one, so a first rule can still be saved.
  Json copy = m_inputs.config.is_object() ? m_inputs.config : Json::object();
  copy["recordRules"] = std::move(rules);
  co_await save(std::move(copy), reason);
}

// Asks for the draft deletion mode and saves it with the reason given. A cancelled dialog changes
// nothing.
QCoro::Task<> EnterpriseRecordRulesPanel::deletionPolicy() {
  if (m_busy || !m_dialogs.deletionPolicy) co_return;
  const std::shared_ptr<bool> alive = m_alive;
  // A config without the key opens the dialog on approval, in line with the text refresh() shows
  // for it.
  const QString mode = configText(m_inputs.config, "draftDeletionMode", QStringLiteral("require_approval"));
  std::optional<Json> answer = co_await m_dialogs.deletionPolicy(this, mode);
  if (!*alive || !answer || !answer->is_object()) co_return;
  if (!co_await waitForWrite()) co_return;
  // The config is read again after both waits, so changes that arrived while the dialog was open
  // are kept and only the mode is overwritten.
  Json copy = m_inputs.config.is_object() ? m_inputs.config : Json::object();
  copy["draftDeletionMode"] = json::str(configText(*answer, "draftDeletionMode", QStringLiteral("require_approval")));
  co_await save(std::move(copy), configText(*answer, "_reason"));
}

}  // namespace veltro::rules
