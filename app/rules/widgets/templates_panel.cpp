/*
 * Turns the template rows of a configuration into cards, filters them, and shows them in a one- or
 * two-column grid with search, status and scope controls. One panel class serves both form and
 * workflow templates, chosen by a flag at construction. Data runs one way: the inputs give the
 * full card list, refresh() puts the filtered part into the keyed model, and placeCards() and
 * fillCard() bring the widgets in line with that model. Editing and disabling are detached
 * coroutines that ask through an injected dialog, wait until no write is running, then call a
 * callback while the panel is marked busy. Their shared alive flag must be checked after each
 * suspension before any member is used.
 */
#include "rules/widgets/templates_panel.h"

#include "foundation/async/guarded.h"
#include "members/utils/configuration_readers.h"
#include "kit/app_dropdown.h"
#include "kit/app_inline_search.h"
#include "kit/app_menu.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/chip.h"
#include "kit/dialog.h"
#include "kit/dialog_host.h"
#include "kit/flow_layout.h"
#include "kit/icons.h"
#include "kit/tokens.h"

#include <QGridLayout>
#include <qcoro/qcorosignal.h>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::rules {

namespace {

using members::configRows;
using members::configText;

// The order matters: syncFilters() pairs entry i with status chip i. "all" is no template status
// but the value that turns the status test off in filterTemplateCards(); the other values are
// compared with card.status as they are.
const QList<std::pair<QString, QString>> kStatusFilters{
    {QStringLiteral("all"), QStringLiteral("全部")},
    {QStringLiteral("active"), QStringLiteral("已启用")},
    {QStringLiteral("draft"), QStringLiteral("待完善")},
    {QStringLiteral("inactive"), QStringLiteral("已停用")},
};

const char *listKey(bool workflow) { return workflow ? "workflowTemplates" : "formTemplates"; }

// A config that is no object, or lacks the list, gives configRows() a null Json. The key is looked
// up with contains before it is read, because a const config cannot gain a missing entry.
QList<Json> templateRows(const Json &config, bool workflow) {
  return configRows(config.is_object() && config.contains(listKey(workflow)) ? config[listKey(workflow)] : Json());
}

// The optional name becomes the object name, which is how fillCard() later finds the labels that
// makeCard() created empty.
QLabel *text(const QString &value, kit::TextRole role, QWidget *parent, const QString &name = {}) {
  auto *label = new QLabel(value, parent);
  label->setWordWrap(true);
  kit::setTextStyle(label, role);
  if (!name.isEmpty()) label->setObjectName(name);
  return label;
}

}  // namespace

// The model tells rows apart by card.key, and the panel's widget map uses the same key, so a card
// can change its content or position and keep its widget.
TemplateCardsModel::TemplateCardsModel(QObject *parent)
    : KeyedListModel<TemplateCard>([](const TemplateCard &card) { return card.key; }, parent) {}

QVariant TemplateCardsModel::data(const QModelIndex &index, int role) const {
  // Only a valid top-level index gets past this check, so entry() below is not asked for a row
  // outside the list.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const TemplateCard &card = entry(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
      return card.title;
    case StatusRole:
      return card.status;
    case PurposeRole:
      return card.purpose;
    case FactsRole:
      return card.facts;
    default:
      return KeyedListModel::data(index, role);
  }
}

QHash<int, QByteArray> TemplateCardsModel::roleNames() const {
  QHash<int, QByteArray> names = KeyedListModel::roleNames();
  names.insert(TitleRole, "title");
  names.insert(StatusRole, "status");
  names.insert(PurposeRole, "purpose");
  names.insert(FactsRole, "facts");
  return names;
}

// Keeps the cards that pass every active test, in their incoming order. The scope tests apply only
// when the scope is an object and the user has not chosen to look beyond the focus; otherwise
// query, running and status alone decide.
QList<TemplateCard> filterTemplateCards(const QList<TemplateCard> &cards, const TemplateFilter &filter) {
  QList<TemplateCard> shown;
  const bool focused = filter.scope.is_object() && !filter.beyondFocus;
  const QString business = focused ? configText(filter.scope, "business") : QString();
  const QString recordKind = focused ? configText(filter.scope, "recordKind") : QString();
  const QString objectType = focused ? configText(filter.scope, "objectType") : QString();
  const QStringList focusIds =
      focused ? members::configStrings(filter.scope.contains("objectIds") ? filter.scope["objectIds"] : Json()) : QStringList();
  for (const TemplateCard &card : cards) {
    if (focused) {
      if (card.business != business) continue;
      // Record kind separates form templates only; a workflow card is not tested on it.
      if (!filter.workflow && card.recordKind != recordKind) continue;
      // A null objectType means the template names no type and fits any focus. An empty but
      // non-null one is a stated value and passes only if the focus type is empty too.
      // allTemplateCards() keeps the two apart.
      if (!card.objectType.isNull() && card.objectType != objectType) continue;
      // A card without object ids fits all objects; one with ids needs at least one in common with
      // the focus. With focus ids a and b, a card for b and c stays and a card for c alone is
      // dropped. A focus without ids drops every card that lists some.
      if (!card.objectIds.isEmpty()) {
        bool shared = false;
        for (const QString &id : focusIds) shared = shared || card.objectIds.contains(id);
        if (!shared) continue;
      }
    }
    if (!filter.query.isEmpty() && !card.searchText.contains(filter.query, Qt::CaseSensitive)) continue;
    if (filter.runningOnly && card.business != u"operations") continue;
    if (filter.status != u"all" && card.status != filter.status) continue;
    shown.append(card);
  }
  return shown;
}

// Builds one card for each row that newestTemplateVersions() returns, with display texts and
// filter fields worked out in advance. Filtering then needs no Json access to the rows, and the
// list has to be rebuilt only when the config changes.
QList<TemplateCard> allTemplateCards(const Json &config, bool workflow) {
  const QStringList disabled =
      members::configStrings(config.is_object() && config.contains("disabledTemplateIds") ? config["disabledTemplateIds"] : Json());
  QList<TemplateCard> cards;
  for (const Json &row : newestTemplateVersions(templateRows(config, workflow), disabled)) {
    TemplateCard card;
    // The card holds its own copy of the row, since the list being looped over is gone after the
    // loop. Copies of the card share that one immutable Json.
    card.source = std::make_shared<const Json>(row);
    card.key = templateKey(row);
    card.title = configText(row, "name");
    card.status = configText(row, "status");
    card.purpose = configText(row, "purpose");
    // The shown purpose falls back to the description and then to a fixed placeholder, so the
    // card's purpose line is not blank.
    if (card.purpose.isEmpty()) card.purpose = configText(row, "description");
    if (card.purpose.isEmpty()) card.purpose = QStringLiteral("用途待完善");
    // The facts are joined with " · " at the end. A form in version 3 with 5 fields reads as its
    // business label, then "第3版", then "5 个字段".
    QStringList facts{members::businessLabel(row.contains("business") ? row["business"] : Json()),
                      QStringLiteral("第") + QString::number(templateVersion(row)) + QStringLiteral("版")};
    if (workflow) {
      facts << QString::number(configRows(row.contains("steps") ? row["steps"] : Json()).size()) +
                   QStringLiteral(" 个步骤");
    } else {
      facts << QString::number(configRows(row.contains("fields") ? row["fields"] : Json()).size()) +
                   QStringLiteral(" 个字段");
    }
    if (row.contains("sourcePublicTemplateId") && !row["sourcePublicTemplateId"].is_null()) {
      facts << QStringLiteral("源自公共模板第") + configText(row, "sourcePublicVersion", QStringLiteral("1")) +
                   QStringLiteral("版 · 企业配置");
    }
    card.facts = facts.join(QStringLiteral(" · "));
    const QStringList ids = members::configStrings(row.contains("objectIds") ? row["objectIds"] : Json());
    // With no ids, card.objects stays empty and fillCard() hides that label.
    if (!ids.isEmpty()) card.objects = templateObjectLabels(config, ids.join(QStringLiteral("、")));
    if (workflow) {
      for (const Json &step : configRows(row.contains("steps") ? row["steps"] : Json())) {
        card.steps << configText(step, "name");
      }
    }
    // The search text takes the row's own purpose, not the fallback chosen above, so a query does
    // not match the placeholder or a description shown in its place.
    card.searchText = configText(row, "name") + u' ' + configText(row, "purpose");
    card.business = configText(row, "business");
    card.recordKind = configText(row, "recordKind", QStringLiteral("record"));
    // A missing or null type leaves card.objectType null, meaning "any type". A type that is
    // present but reads as null text is turned into an empty non-null string, so
    // filterTemplateCards() still compares it.
    if (row.contains("objectType") && !row["objectType"].is_null()) {
      card.objectType = configText(row, "objectType");
      if (card.objectType.isNull()) card.objectType = QStringLiteral("");
    }
    card.objectIds = ids;
    cards.append(std::move(card));
  }
  return cards;
}

// The order of construction counts: the layout must exist before buildFilters() adds to it, and
// the create button, empty text, grid and model must all exist before the closing refresh()
// touches them.
EnterpriseTemplatesPanel::EnterpriseTemplatesPanel(const RulesPanelInputs &inputs, bool workflow,
                                                   TemplatesPanelCallbacks callbacks, QWidget *parent)
    : QWidget(parent), m_inputs(inputs), m_workflow(workflow), m_callbacks(std::move(callbacks)) {
  setObjectName(workflow ? QStringLiteral("workflow-templates-panel") : QStringLiteral("form-templates-panel"));
  m_filter.workflow = workflow;
  m_model = new TemplateCardsModel(this);
  m_layout = new QVBoxLayout(this);
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(kit::tokens::kSpace12);

  auto *header = new QHBoxLayout;
  header->addWidget(text(workflow ? QStringLiteral("流程模板") : QStringLiteral("表单模板"), kit::TextRole::TitleMedium,
                         this, QStringLiteral("templates-title")),
                    1);
  m_create = new kit::Button(workflow ? QStringLiteral("新建流程") : QStringLiteral("新建表单"), kit::ButtonVariant::Filled,
                             this);
  m_create->setObjectName(QStringLiteral("templates-create"));
  m_create->setIcon(kit::lineIcon(kit::Icon::Add, palette().color(QPalette::HighlightedText), 18));
  connect(m_create, &QPushButton::clicked, this, [this] { async::runDetached(edit(std::nullopt)); });
  header->addWidget(m_create);
  m_layout->addLayout(header);

  buildFilters();

  m_empty = text(workflow ? QStringLiteral("暂无符合条件的流程") : QStringLiteral("暂无符合条件的表单"),
                 kit::TextRole::BodyMedium, this, QStringLiteral("templates-empty"));
  kit::setTextColor(m_empty, QStringLiteral("onSurfaceVariant"));
  m_layout->addWidget(m_empty);
  m_cardArea = new QWidget(this);
  m_cardArea->setObjectName(QStringLiteral("templates-cards"));
  m_grid = new QGridLayout(m_cardArea);
  m_grid->setContentsMargins(0, 0, 0, 0);
  m_grid->setHorizontalSpacing(kCardGap);
  m_grid->setVerticalSpacing(kit::tokens::kSpace12);
  m_layout->addWidget(m_cardArea);
  m_layout->addStretch(1);

  m_allCards = allTemplateCards(m_inputs.config, m_workflow);
  // Changes to which rows exist or how they are ordered need a new grid layout. A pure data change
  // needs only the card's texts and buttons refilled, which the dataChanged handler below does.
  const auto place = [this] { placeCards(); };
  connect(m_model, &QAbstractItemModel::rowsInserted, this, place);
  connect(m_model, &QAbstractItemModel::rowsRemoved, this, place);
  connect(m_model, &QAbstractItemModel::rowsMoved, this, place);
  connect(m_model, &QAbstractItemModel::layoutChanged, this, place);
  connect(m_model, &QAbstractItemModel::modelReset, this, place);
  connect(m_model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &from, const QModelIndex &to) {
    for (int row = from.row(); row <= to.row(); ++row) {
      const TemplateCard &card = m_model->entry(row);
      // A row that has no widget yet is skipped here; placeCards() creates it and fills it on
      // creation.
      if (QWidget *widget = m_cards.value(card.key)) fillCard(widget, card);
    }
  });
  refresh();
}

// Running edit() and disable() coroutines hold their own reference to this flag. It outlives the
// panel, so they can see that the panel is gone and return without touching its members.
EnterpriseTemplatesPanel::~EnterpriseTemplatesPanel() { *m_alive = false; }

// Each dialog function may be left empty. Without edit or preview the matching button does
// nothing, and without disableReason a template cannot be disabled, since disable() stops when it
// has no reason.
void EnterpriseTemplatesPanel::setDialogs(Dialogs dialogs) { m_dialogs = std::move(dialogs); }

void EnterpriseTemplatesPanel::setInputs(const RulesPanelInputs &inputs) {
  // The old state has to be read before m_inputs is overwritten below.
  const bool hadFocus = m_inputs.focus.has_value();
  const bool wasWriting = m_inputs.writing;
  const bool sameConfig = m_inputs.config == inputs.config;
  m_inputs = inputs;
  // The config is compared by value, so a change of rights, focus or write state alone does not
  // rebuild the card list.
  if (!sameConfig) m_allCards = allTemplateCards(m_inputs.config, m_workflow);
  if (hadFocus != m_inputs.focus.has_value()) syncFilters();
  refresh();
  // Emitted last, and only when writing goes from true to false. Coroutines waiting for it test
  // m_inputs.writing again and read the callbacks' surroundings anew, so the new inputs must
  // already be in place.
  if (wasWriting && !m_inputs.writing) Q_EMIT writeFinished();
}

// Builds two sets of controls, one for wide and one for narrow panels, over the same m_filter.
// Both exist for the panel's whole life and resizeEvent() swaps which is visible, so the filter
// survives a change of width. The scope controls are made for forms only; for workflows their
// pointers stay unset.
void EnterpriseTemplatesPanel::buildFilters() {
  m_wideFilters = new QWidget(this);
  m_wideFilters->setObjectName(QStringLiteral("templates-filters-wide"));
  auto *wide = new QVBoxLayout(m_wideFilters);
  wide->setContentsMargins(0, 0, 0, 0);
  wide->setSpacing(kit::tokens::kSpace8);
  if (!m_workflow) {
    auto *scopeRow = new QWidget(m_wideFilters);
    auto *scopeFlow = new kit::FlowLayout(scopeRow);
    scopeFlow->setContentsMargins(0, 0, 0, 0);
    auto *focusChip = new kit::Chip(kit::Chip::Kind::Filter, QStringLiteral("当前填报对象的模板"), scopeRow);
    focusChip->setObjectName(QStringLiteral("templates-focus-chip"));
    // The chip says "current object only" while the filter stores the opposite, hence the
    // negation: chip on means beyondFocus is false.
    connect(focusChip, &QAbstractButton::clicked, this, [this](bool on) { setBeyondFocus(!on); });
    scopeFlow->addWidget(focusChip);
    m_focusChip = focusChip;
    auto *runningChip = new kit::Chip(kit::Chip::Kind::Filter, QStringLiteral("运行记录模板"), scopeRow);
    runningChip->setObjectName(QStringLiteral("templates-running-chip"));
    connect(runningChip, &QAbstractButton::clicked, this, [this](bool on) { setRunningOnly(on); });
    scopeFlow->addWidget(runningChip);
    m_runningChip = runningChip;
    wide->addWidget(scopeRow);
  }
  m_wideSearch = new kit::AppInlineSearch(QStringLiteral("搜索模板名称或用途"), [this](const QString &t) { setQuery(t); },
                                          m_wideFilters);
  m_wideSearch->setObjectName(QStringLiteral("templates-search"));
  wide->addWidget(m_wideSearch);
  auto *statusRow = new QWidget(m_wideFilters);
  auto *statusFlow = new kit::FlowLayout(statusRow);
  statusFlow->setContentsMargins(0, 0, 0, 0);
  for (const auto &[value, label] : kStatusFilters) {
    auto *chip = new kit::Chip(kit::Chip::Kind::Choice, label, statusRow);
    chip->setObjectName(QStringLiteral("templates-status-") + value);
    const QString status = value;
    connect(chip, &QAbstractButton::clicked, this, [this, status] { setStatusFilter(status); });
    statusFlow->addWidget(chip);
    // Appended in the order of kStatusFilters, which syncFilters() relies on when it matches chips
    // to statuses by index.
    m_statusChips << chip;
  }
  wide->addWidget(statusRow);
  m_layout->addWidget(m_wideFilters);

  m_narrowFilters = new QWidget(this);
  m_narrowFilters->setObjectName(QStringLiteral("templates-filters-narrow"));
  auto *narrow = new QVBoxLayout(m_narrowFilters);
  narrow->setContentsMargins(0, 0, 0, 0);
  narrow->setSpacing(kit::tokens::kSpace8);
  m_narrowSearch = new kit::AppInlineSearch(QStringLiteral("搜索模板名称或用途"),
                                            [this](const QString &t) { setQuery(t); }, m_narrowFilters);
  m_narrowSearch->setObjectName(QStringLiteral("templates-search-narrow"));
  narrow->addWidget(m_narrowSearch);
  auto *row = new QHBoxLayout;
  QList<kit::AppDropdownItem> items;
  for (const auto &[value, label] : kStatusFilters) items.append({value, label});
  m_statusSelect = new kit::AppDropdownButtonFormField(
      items, [this](const QVariant &value) { setStatusFilter(value.toString()); }, m_filter.status, m_narrowFilters);
  m_statusSelect->setObjectName(QStringLiteral("templates-status-select"));
  m_statusSelect->setDecoration({QStringLiteral("模板状态"), {}, {}});
  row->addWidget(m_statusSelect, 1);
  if (!m_workflow) {
    auto *menu = new kit::AppPopupMenuButton(m_narrowFilters);
    menu->setObjectName(QStringLiteral("templates-scope-menu"));
    menu->setTooltip(QStringLiteral("模板范围筛选"));
    // The builder reads the filter and the focus when it is called, so the check marks and the
    // presence of the focus entry follow the state of that moment and syncFilters() need not
    // update them.
    menu->setItemBuilder([this] {
      QList<kit::AppPopupMenuEntry> entries;
      kit::AppPopupMenuEntry running;
      running.kind = kit::AppPopupMenuEntry::Kind::Checked;
      running.value = QStringLiteral("running");
      running.text = QStringLiteral("仅运行记录模板");
      running.checked = m_filter.runningOnly;
      running.objectName = QStringLiteral("templates-scope-running");
      entries << running;
      if (m_inputs.focus) {
        // Copied from the running entry to take over its checked kind; the other fields are then
        // replaced.
        kit::AppPopupMenuEntry focus = running;
        focus.value = QStringLiteral("focus");
        focus.text = QStringLiteral("仅当前填报对象");
        focus.checked = !m_filter.beyondFocus;
        focus.objectName = QStringLiteral("templates-scope-focus");
        entries << focus;
      }
      return entries;
    });
    // The menu reports which entry was picked, not its new state, so the handler flips the stored
    // flag.
    connect(menu, &kit::AppPopupMenuButton::selected, this, [this](const QVariant &value) {
      if (value.toString() == u"running") setRunningOnly(!m_filter.runningOnly);
      if (value.toString() == u"focus") setBeyondFocus(!m_filter.beyondFocus);
    });
    row->addWidget(menu);
    m_scopeMenu = menu;
  }
  narrow->addLayout(row);
  m_layout->addWidget(m_narrowFilters);
  m_narrowFilters->hide();
  syncFilters();
}

// Writes m_filter and the presence of a focus back into both sets of controls, so the hidden set
// is right when a resize reveals it. The null tests cover workflow panels, which have no scope
// controls.
void EnterpriseTemplatesPanel::syncFilters() {
  if (m_focusChip) {
    m_focusChip->setVisible(m_inputs.focus.has_value());
    static_cast<kit::Chip *>(m_focusChip)->setSelected(!m_filter.beyondFocus);
  }
  if (m_runningChip) static_cast<kit::Chip *>(m_runningChip)->setSelected(m_filter.runningOnly);
  for (int i = 0; i < m_statusChips.size(); ++i) {
    static_cast<kit::Chip *>(m_statusChips.at(i))->setSelected(kStatusFilters.at(i).first == m_filter.status);
  }
  if (m_statusSelect->value().toString() != m_filter.status) m_statusSelect->setInitialValue(m_filter.status);
  // qobject_cast gives null for an unset menu, so workflow panels skip this. The icon shows that
  // the running filter is on even while the menu is closed.
  if (auto *menu = qobject_cast<kit::AppPopupMenuButton *>(m_scopeMenu)) {
    menu->setIcon(m_filter.runningOnly ? kit::Icon::CheckCircle : kit::Icon::ExpandMore);
  }
}

void EnterpriseTemplatesPanel::setQuery(const QString &query) {
  // This test ends the echo between the two fields. Typing "ab" in one stores "ab" first and then
  // sets the other; if that field reports its change, the call comes back with an equal query and
  // returns here. The query must therefore be stored before either setText().
  if (m_filter.query == query) return;
  m_filter.query = query;
  // The two search fields stand for one query.
  if (m_wideSearch->text() != query) m_wideSearch->setText(query);
  if (m_narrowSearch->text() != query) m_narrowSearch->setText(query);
  refresh();
}

void EnterpriseTemplatesPanel::setStatusFilter(const QString &status) {
  m_filter.status = status;
  syncFilters();
  refresh();
}

void EnterpriseTemplatesPanel::setRunningOnly(bool on) {
  m_filter.runningOnly = on;
  syncFilters();
  refresh();
}

// The flag is kept when the focus goes away. It has no effect then, because refresh() passes a
// null scope, and it applies again once a focus returns.
void EnterpriseTemplatesPanel::setBeyondFocus(bool on) {
  m_filter.beyondFocus = on;
  syncFilters();
  refresh();
}

// Brings everything on screen in line with m_inputs, m_filter and m_busy. Call it after changing
// any of them; it can be repeated freely.
void EnterpriseTemplatesPanel::refresh() {
  // Without a focus the scope is a null Json, which filterTemplateCards() takes as "no scope
  // tests".
  m_filter.scope = m_inputs.focus ? *m_inputs.focus : Json();
  m_create->setVisible(m_inputs.canEdit);
  m_create->setEnabled(!m_inputs.writing && !m_busy);
  m_model->setEntries(filterTemplateCards(m_allCards, m_filter));
  // Rights and the write state change every card's buttons, not only the changed rows.
  for (int row = 0; row < m_model->rowCount(); ++row) {
    const TemplateCard &card = m_model->entry(row);
    if (QWidget *widget = m_cards.value(card.key)) fillCard(widget, card);
  }
  placeCards();
}

// canEdit is required in any case. canConfigure can narrow it per template; when it is not set,
// canEdit alone decides.
bool EnterpriseTemplatesPanel::canWrite(const Json &row) const {
  return m_inputs.canEdit && (!m_callbacks.canConfigure || m_callbacks.canConfigure(row));
}

// Creates the fixed structure of a card once and leaves everything that can change to fillCard().
// The object names given here are the link between the two methods, so a name must be changed in
// both.
QWidget *EnterpriseTemplatesPanel::makeCard(const TemplateCard &card) {
  auto *widget = new QWidget(m_cardArea);
  widget->setObjectName(QStringLiteral("template-card-") + card.key);
  kit::setStyleRole(widget, QStringLiteral("outlined-card"));
  widget->setAttribute(Qt::WA_StyledBackground);
  auto *layout = new QVBoxLayout(widget);
  layout->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace14, kit::tokens::kSpace16,
                             kit::tokens::kSpace14);
  layout->setSpacing(kit::tokens::kSpace6);
  auto *head = new QHBoxLayout;
  head->addWidget(text({}, kit::TextRole::TitleSmall, widget, QStringLiteral("template-name")), 1);
  auto *badge = new QLabel(widget);
  badge->setObjectName(QStringLiteral("template-status"));
  kit::setStyleRole(badge, QStringLiteral("badge"));
  head->addWidget(badge, 0, Qt::AlignTop);
  layout->addLayout(head);
  layout->addWidget(text({}, kit::TextRole::BodyMedium, widget, QStringLiteral("template-purpose")));
  auto *facts = text({}, kit::TextRole::BodySmall, widget, QStringLiteral("template-facts"));
  kit::setTextColor(facts, QStringLiteral("onSurfaceVariant"));
  layout->addWidget(facts);
  auto *objects = text({}, kit::TextRole::BodySmall, widget, QStringLiteral("template-objects"));
  kit::setTextColor(objects, QStringLiteral("onSurfaceVariant"));
  layout->addWidget(objects);
  auto *steps = new QWidget(widget);
  steps->setObjectName(QStringLiteral("template-steps"));
  new kit::FlowLayout(steps);
  steps->layout()->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(steps);
  auto *actions = new QWidget(widget);
  auto *flow = new kit::FlowLayout(actions);
  flow->setContentsMargins(0, 0, 0, 0);
  const QString key = card.key;
  const auto add = [&](const QString &label, const QString &name, std::function<void()> run) {
    auto *button = new kit::Button(label, kit::ButtonVariant::Text, actions);
    button->setObjectName(name);
    connect(button, &QPushButton::clicked, this, std::move(run));
    flow->addWidget(button);
  };
  // The buttons hold the card's key, not its row, and look the row up at the click. They thus act
  // on the newest version the model holds, and do nothing if the card has left the filtered list.
  const auto current = [this, key]() -> std::optional<Json> {
    const int row = m_model->rowOf(key);
    if (row < 0) return std::nullopt;
    return m_model->entry(row).row();
  };
  add(QStringLiteral("版本记录"), QStringLiteral("template-versions"), [this, key] { showVersions(key); });
  add(QStringLiteral("调整设置"), QStringLiteral("template-edit"), [this, current] {
    if (auto row = current()) async::runDetached(edit(*row));
  });
  add(QStringLiteral("停用"), QStringLiteral("template-disable"), [this, current] {
    if (auto row = current()) async::runDetached(disable(*row));
  });
  if (!m_workflow) {
    add(QStringLiteral("填写预览"), QStringLiteral("template-preview"), [this, current] {
      auto row = current();
      if (row && m_dialogs.preview) async::runDetached(m_dialogs.preview(this, *row));
    });
  }
  layout->addWidget(actions);
  fillCard(widget, card);
  return widget;
}

// Runs on creation, on data changes and on every refresh(), so it must set each changing part in
// full rather than add to it. The children are used without a null test: each name must match one
// from makeCard().
void EnterpriseTemplatesPanel::fillCard(QWidget *widget, const TemplateCard &card) {
  widget->findChild<QLabel *>(QStringLiteral("template-name"))->setText(card.title);
  auto *badge = widget->findChild<QLabel *>(QStringLiteral("template-status"));
  badge->setText(templateStatusLabel(card.status));
  // A template out of use reads as muted beside the ones in use.
  kit::setStyleRole(badge, card.status == u"inactive" ? QStringLiteral("badge-neutral") : QStringLiteral("badge"));
  widget->findChild<QLabel *>(QStringLiteral("template-purpose"))->setText(card.purpose);
  widget->findChild<QLabel *>(QStringLiteral("template-facts"))->setText(card.facts);
  auto *objects = widget->findChild<QLabel *>(QStringLiteral("template-objects"));
  objects->setText(card.objects);
  objects->setVisible(!card.objects.isEmpty());
  auto *steps = widget->findChild<QWidget *>(QStringLiteral("template-steps"));
  // The step chips are built anew on each fill. The old ones are deleted at once, not later, so
  // that old and new chips never stand side by side.
  qDeleteAll(steps->findChildren<kit::Chip *>(QString(), Qt::FindDirectChildrenOnly));
  for (int i = 0; i < card.steps.size(); ++i) {
    auto *chip = new kit::Chip(kit::Chip::Kind::Action, QString::number(i + 1) + QStringLiteral(". ") + card.steps.at(i),
                               steps);
    chip->setObjectName(QStringLiteral("template-step"));
    chip->setFocusPolicy(Qt::NoFocus);
    steps->layout()->addWidget(chip);
  }
  steps->setVisible(!card.steps.isEmpty());
  // Rights decide whether a button is visible, a running write only whether it is enabled. The
  // disable button is also hidden on a template that is already inactive.
  const bool writable = canWrite(card.row());
  const bool idle = !m_inputs.writing && !m_busy;
  auto *editButton = widget->findChild<QPushButton *>(QStringLiteral("template-edit"));
  editButton->setVisible(writable);
  editButton->setEnabled(idle);
  auto *disableButton = widget->findChild<QPushButton *>(QStringLiteral("template-disable"));
  disableButton->setVisible(writable && card.status != u"inactive");
  disableButton->setEnabled(idle);
}

// Matches the widgets to the model: drops those whose key is gone, creates the missing ones, and
// lays all of them out again in model order. Widgets that remain are reused, not rebuilt.
void EnterpriseTemplatesPanel::placeCards() {
  QSet<QString> keys;
  for (int row = 0; row < m_model->rowCount(); ++row) keys.insert(m_model->entry(row).key);
  for (auto it = m_cards.begin(); it != m_cards.end();) {
    if (!keys.contains(it.key()) || it.value().isNull()) {
      // Deletion is deferred because this can run inside a click handler of a button on that very
      // card. Hiding it keeps the card from showing until then.
      if (it.value()) it.value()->deleteLater();
      if (it.value()) it.value()->hide();
      it = m_cards.erase(it);
    } else {
      ++it;
    }
  }
  while (m_grid->count() > 0) delete m_grid->takeAt(0);
  // Before the first layout the card area may have no width, so the panel's own width stands in.
  // Two columns need both enough width and at least two cards, so a single card takes the full
  // row.
  const int width = m_cardArea->width() > 0 ? m_cardArea->width() : this->width();
  m_columns = width >= kTwoCardsFrom && m_model->rowCount() >= 2 ? 2 : 1;
  for (int row = 0; row < m_model->rowCount(); ++row) {
    const TemplateCard &card = m_model->entry(row);
    // This is a reference into m_cards, so nothing may be inserted there until the widget is
    // placed; makeCard() leaves the map alone.
    QPointer<QWidget> &widget = m_cards[card.key];
    if (!widget) widget = makeCard(card);
    // With two columns, row 3 lands at grid row 3 / 2 = 1 and column 3 % 2 = 1, the right place in
    // the second line.
    m_grid->addWidget(widget, row / m_columns, row % m_columns);
    widget->show();
  }
  // Both columns are set each time. A stretch left on the second column after going back to one
  // would keep part of the width empty.
  for (int c = 0; c < 2; ++c) m_grid->setColumnStretch(c, c < m_columns ? 1 : 0);
  m_empty->setVisible(m_model->rowCount() == 0);
  m_cardArea->setVisible(m_model->rowCount() > 0);
}

void EnterpriseTemplatesPanel::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  const bool narrow = width() < kNarrowBelow;
  if (narrow != m_narrow) {
    m_narrow = narrow;
    m_wideFilters->setVisible(!narrow);
    m_narrowFilters->setVisible(narrow);
  }
  // Same rule as in placeCards(). The grid is laid out again only when the column count changes,
  // not on each step of a resize.
  const int columns = width() >= kTwoCardsFrom && m_model->rowCount() >= 2 ? 2 : 1;
  if (columns != m_columns) placeCards();
}

// The find shortcut goes to the search field of the visible set, as the other one is hidden and
// cannot take the focus. Other keys pass on to the base class.
void EnterpriseTemplatesPanel::keyPressEvent(QKeyEvent *event) {
  if (event->matches(QKeySequence::Find)) {
    (m_narrow ? m_narrowSearch : m_wideSearch)->lineEdit()->setFocus(Qt::ShortcutFocusReason);
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Without a row this creates a template, started from the focus if there is one; with a row it
// edits that template. The row is taken by value because the coroutine outlives the click that
// started it.
QCoro::Task<> EnterpriseTemplatesPanel::edit(std::optional<Json> templateRow) {
  if (!m_dialogs.edit || m_busy) co_return;
  const std::shared_ptr<bool> alive = m_alive;
  // Must be worked out before the next line, which fills templateRow from the focus and would hide
  // that this is a new template. Editing an existing one leaves the scope unlocked.
  const bool scopeLocked = !templateRow && m_inputs.focus.has_value();
  if (!templateRow && m_inputs.focus) templateRow = *m_inputs.focus;
  std::optional<Json> result = co_await m_dialogs.edit(this, templateRow, scopeLocked);
  // The alive flag is tested first; after that, a cancelled dialog shows as a missing result and
  // ends the edit unpublished.
  if (!*alive || !result || !result->is_object()) co_return;
  // A result confirmed while the page writes waits for that write instead of being dropped.
  while (m_inputs.writing) {
    co_await qCoro(this, &EnterpriseTemplatesPanel::writeFinished);
    if (!*alive) co_return;
  }
  // The dialog returns the reason inside the template object. It is read first and then erased, so
  // the published template does not carry it.
  const QString reason = configText(*result, "_reason");
  result->erase("_reason");
  if (!m_callbacks.onPublish) co_return;
  // Set before refresh() so that the create, edit and disable buttons are greyed out for the time
  // of the publish.
  m_busy = true;
  refresh();
  try {
    co_await m_callbacks.onPublish(*result, reason);
  } catch (...) {
    // The page shows its own failure; the panel only leaves its busy state.
  }
  // The panel can be destroyed during the publish, whether that succeeded or threw, so this comes
  // before the busy flag is reset.
  if (!*alive) co_return;
  m_busy = false;
  refresh();
}

// Follows the same course as edit(): ask, wait for a running write, then call back while busy. A
// null reason means the user cancelled or no reason dialog is set, and ends it without a change.
QCoro::Task<> EnterpriseTemplatesPanel::disable(Json templateRow) {
  if (m_busy || !m_callbacks.onDisable) co_return;
  const std::shared_ptr<bool> alive = m_alive;
  std::optional<QString> reason;
  if (m_dialogs.disableReason) reason = co_await m_dialogs.disableReason(this, templateRow);
  if (!*alive || !reason) co_return;
  while (m_inputs.writing) {
    co_await qCoro(this, &EnterpriseTemplatesPanel::writeFinished);
    if (!*alive) co_return;
  }
  m_busy = true;
  refresh();
  try {
    co_await m_callbacks.onDisable(configText(templateRow, "id"), *reason);
  } catch (...) {
  }
  if (!*alive) co_return;
  m_busy = false;
  refresh();
}

// Lists all versions stored under the key, read from the whole config rather than the filtered
// cards. The card itself must still be in the model; otherwise no dialog opens.
void EnterpriseTemplatesPanel::showVersions(const QString &key) {
  const int row = m_model->rowOf(key);
  if (row < 0) return;
  const TemplateCard card = m_model->entry(row);
  auto *dialog = new kit::Dialog(this);
  dialog->setObjectName(QStringLiteral("template-versions-dialog"));
  dialog->setTitle(card.title + QStringLiteral(" · 版本记录"));
  auto *content = new QWidget;
  auto *layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  const QString currentId = configText(card.row(), "id");
  for (const Json &version : templateVersionHistory(templateRows(m_inputs.config, m_workflow), key)) {
    auto *entry = new QWidget(content);
    entry->setObjectName(QStringLiteral("template-version"));
    auto *box = new QVBoxLayout(entry);
    box->setContentsMargins(0, kit::tokens::kSpace4, 0, kit::tokens::kSpace4);
    box->addWidget(text(QStringLiteral("第") + QString::number(templateVersion(version)) + QStringLiteral("版"),
                        kit::TextRole::TitleSmall, entry, QStringLiteral("template-version-number")));
    // The version whose id equals that of the card's row is marked current and shows the card's
    // status; all others are labelled as history.
    const bool isCurrent = configText(version, "id") == currentId;
    box->addWidget(text(isCurrent ? QStringLiteral("当前版本 · ") + templateStatusLabel(card.status)
                                  : QStringLiteral("历史版本"),
                        kit::TextRole::BodySmall, entry, QStringLiteral("template-version-state")));
    if (!m_workflow) {
      auto *view = new kit::Button(QStringLiteral("查看表单"), kit::ButtonVariant::Text, entry);
      view->setObjectName(QStringLiteral("template-version-preview"));
      // The version is captured by value, since the loop's list no longer exists when the button
      // is clicked.
      connect(view, &QPushButton::clicked, this, [this, version] {
        if (m_dialogs.preview) async::runDetached(m_dialogs.preview(this, version));
      });
      box->addWidget(view, 0, Qt::AlignLeft);
    }
    const QString purpose = configText(version, "purpose");
    if (!purpose.isEmpty()) box->addWidget(text(purpose, kit::TextRole::BodyMedium, entry));
    if (version.contains("sourcePublicTemplateId") && !version["sourcePublicTemplateId"].is_null()) {
      box->addWidget(text(QStringLiteral("来源：公共模板第") + configText(version, "sourcePublicVersion", QStringLiteral("1")) +
                              QStringLiteral("版"),
                          kit::TextRole::BodySmall, entry));
    }
    if (m_workflow) {
      int number = 0;
      for (const Json &step : configRows(version.contains("steps") ? version["steps"] : Json())) {
        box->addWidget(text(QString::number(++number) + QStringLiteral(". ") + configText(step, "name"),
                            kit::TextRole::BodySmall, entry));
      }
    }
    auto *divider = new QWidget(entry);
    kit::setStyleRole(divider, QStringLiteral("divider"));
    divider->setFixedHeight(kit::tokens::kDividerThickness);
    box->addWidget(divider);
    layout->addWidget(entry);
  }
  // content was created without a parent; setWidget() hands its ownership to the scroll area.
  auto *scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(content);
  scroll->setMinimumWidth(kit::tokens::kTemplatesPanelScrollMinWidth);
  dialog->setContent(scroll);
  dialog->addAction(kit::texts::close(), QStringLiteral("template-versions-close"), QDialog::Rejected);
  // The dialog is passed as a parameter, not captured. The lambda object is destroyed at the end
  // of this statement while the coroutine may still be suspended; parameters are copied into the
  // coroutine's frame, captures are not.
  async::runDetached([](kit::Dialog *d) -> QCoro::Task<> { co_await kit::DialogHost::exec(d); }(dialog));
}

}  // namespace veltro::rules
