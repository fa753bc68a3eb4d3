/*
 * Shows the business entries of one inspection node and rebuilds an entry's widgets when its data
 * changes. A call to present() copies the node's counts, search text and entry page out of the
 * shared InspectionWorkbenchState, gives the entries row keys and hands them to a keyed model,
 * whose row view fills one EntryBlock per row. Typing, "show more" and the AI button go the other
 * way: they write to the state, and what they change becomes visible here with the next present().
 * An EntryBlock reads its callbacks, the state and the link context back through the section, so
 * the section has to outlive its rows.
 */
#include "inspection/widgets/inspection_business_section.h"

#include "foundation/async/guarded.h"
#include "records/models/enterprise_business_rows.h"
#include "business/widgets/enterprise_record_value_table.h"
#include "inspection/widgets/inspection_view_parts.h"
#include "kit/app_inline_search.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/model_row_view.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace veltro::inspection {

namespace {

// Goes through json::toText, so values that are not strings, such as a numeric id, can yield text
// too. textOf() in the node views is stricter and accepts strings alone.
QString textAt(const Json &object, const char *key) {
  const Json *value = json::find(object, key);
  return value ? json::toText(value) : QString();
}

// Row identity for the keyed model. An entry of type "case" with data id 12 becomes "case:12" and
// keeps that key when it moves to another row. An entry without an id falls back to its position,
// "row-3" for the fourth one, so its key changes when entries before it come or go.
QString entryKey(const Json &entry, int row) {
  const Json *data = json::find(entry, "data");
  const QString id = data ? textAt(*data, "id") : QString();
  return id.isEmpty() ? QStringLiteral("row-") + QString::number(row) : textAt(entry, "type") + u':' + id;
}

// One entry: heading, "查看业务说明", source line, the record's labelled lines with "详细来源" and
// "查看记录内容", the object links and the evidence references. Rebuilt when its entry changes.
class EntryBlock : public QFrame {
 public:
  // The section is kept as a plain pointer and read anew on each rebuild. The block does not own
  // it.
  EntryBlock(const InspectionBusinessSection *section, QWidget *parent) : QFrame(parent), m_section(section) {
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, kit::tokens::kSpace8, 0, kit::tokens::kSpace8);
    m_column->setSpacing(kit::tokens::kSpace4);
  }
  // Does nothing when key and entry both equal what is on show, so a refresh with unchanged data
  // leaves the child widgets, and with them a text selection, alone. On a change the block is
  // emptied and built again from the top; the order of the steps below is the order on screen.
  void present(const QString &key, const Json &entry) {
    if (key == m_shownKey && entry == m_shown) return;
    m_shownKey = key;
    m_shown = entry;
    setObjectName(QStringLiteral("inspection-fact-") + key);
    // takeAt() hands over the layout item but not its widget, so both are deleted here. Deleting
    // the item alone would leave the old labels on the block.
    while (QLayoutItem *item = m_column->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    const InspectionBusinessSection::Actions &actions = m_section->actions();
    const InspectionWorkbenchState &state = m_section->state();
    const QString contextId = state.inputs().contextId;
    const QString title = textAt(entry, "title").trimmed();
    if (!title.isEmpty()) {
      QLabel *heading = inspectionLabel(this, objectName() + QStringLiteral("-title"), kit::TextRole::TitleSmall);
      heading->setText(textAt(entry, "title"));
      m_column->addWidget(heading);
    }
    const QString text = textAt(entry, "text");
    // The text gets its own tile when it says more than the title; an entry whose text equals its
    // title would otherwise show the same words twice.
    if (!text.trimmed().isEmpty() && text != textAt(entry, "title")) {
      QLabel *full = inspectionLabel(nullptr, objectName() + QStringLiteral("-text"), kit::TextRole::BodyMedium);
      full->setTextFormat(Qt::PlainText);
      full->setText(text);
      full->setTextInteractionFlags(Qt::TextSelectableByMouse);
      m_column->addWidget(new InspectionTile(objectName() + QStringLiteral("-description"), QStringLiteral("查看业务说明"),
                                             inspectionTileKey({QStringLiteral("inspection-description"), contextId, key}),
                                             full, this));
    }
    QStringList parts;
    // Trimming serves the emptiness test; the label is shown as it was delivered. With both parts
    // present the line reads "label · 更新于 date", with one part there is no separator, and with
    // none the line is left out.
    if (const QString label = textAt(entry, "sourceLabel").trimmed(); !label.isEmpty()) parts << textAt(entry, "sourceLabel");
    if (const Json *updated = json::find(entry, "updatedAt"); updated && !json::toText(updated).trimmed().isEmpty())
      parts << QStringLiteral("更新于 ") + records::enterpriseDate(updated);
    if (!parts.isEmpty()) {
      QLabel *source = inspectionLabel(this, objectName() + QStringLiteral("-source"), kit::TextRole::BodySmall,
                                       QStringLiteral("onSurfaceVariant"));
      source->setText(parts.join(QStringLiteral(" · ")));
      m_column->addWidget(source);
    }
    // The record itself.
    const InspectionFactLines facts = inspectionFactLines(entry);
    QStringList lines;
    // A pair of label "编号" and value "A1" becomes the line "编号：A1". The label is set to plain
    // text, so markup characters in a record are shown literally.
    for (const auto &[label, value] : facts.lines) lines << label + QStringLiteral("：") + value;
    if (!lines.isEmpty()) {
      QLabel *content = inspectionLabel(this, objectName() + QStringLiteral("-content"), kit::TextRole::BodyMedium);
      content->setTextFormat(Qt::PlainText);
      content->setText(lines.join(u'\n'));
      content->setTextInteractionFlags(Qt::TextSelectableByMouse);
      m_column->addWidget(content);
    }
    const Json *data = json::find(entry, "data");
    const QString type = textAt(entry, "type");
    // Stays empty when data is missing or not an object; it then enters the tile keys below as an
    // empty part.
    const QString dataId = data && data->is_object() ? textAt(*data, "id") : QString();
    if (facts.detailedSource) {
      QLabel *full = inspectionLabel(nullptr, objectName() + QStringLiteral("-source-full"), kit::TextRole::BodySmall);
      full->setTextFormat(Qt::PlainText);
      full->setText(*facts.detailedSource);
      full->setTextInteractionFlags(Qt::TextSelectableByMouse);
      m_column->addWidget(new InspectionTile(objectName() + QStringLiteral("-detailed-source"), QStringLiteral("详细来源"),
                                             inspectionTileKey({QStringLiteral("inspection-source"), contextId, type, dataId}),
                                             full, this));
    }
    if (data && data->is_object()) {
      const Json *snapshot = json::find(*data, "formSnapshot");
      const Json *fields = snapshot && snapshot->is_object() ? json::find(*snapshot, "fields") : nullptr;
      // The table needs a non-empty field list from the form snapshot, because the fields describe
      // what to show. Missing values are tolerated and replaced by an empty object, so the fields
      // can still be listed.
      if (fields && fields->is_array() && !fields->empty()) {
        const Json *values = json::find(*data, "values");
        auto *table = new business::EnterpriseRecordValueTable(*fields, values ? *values : Json::object(), true);
        table->setObjectName(
            inspectionTileKey({QStringLiteral("inspection-record-table"), contextId, type, dataId}));
        m_column->addWidget(new InspectionTile(
            objectName() + QStringLiteral("-record"), QStringLiteral("查看记录内容"),
            inspectionTileKey({QStringLiteral("inspection-record-values"), contextId, type, dataId}), table, this));
      }
    }
    const Json *businessRefs = json::find(entry, "businessRefs");
    if (businessRefs && businessRefs->is_array() && !businessRefs->empty()) {
      // The helper may return null, in which case nothing is added to the layout.
      if (QWidget *links = inspectionObjectLinks(objectName() + QStringLiteral("-links"), *businessRefs,
                                                 m_section->linkContext(), state.selectedKey(), actions.openReference,
                                                 this)) {
        m_column->addWidget(links);
      }
    }
    const Json *refs = json::find(entry, "refs");
    if (!refs || !refs->is_array()) return;
    int i = 0;
    // The counter advances for objects alone, so object names stay gapless: refs of object,
    // string, object give "-ref-0" and "-ref-1". The early return above skips just this loop, so a
    // step added after it would also be skipped for entries without refs.
    for (const Json &ref : *refs) {
      if (!ref.is_object()) continue;
      m_column->addWidget(new InspectionReferenceView(objectName() + QStringLiteral("-ref-") + QString::number(i++), ref,
                                                      actions.openMaterial, this));
    }
  }

 private:
  const InspectionBusinessSection *m_section;
  QVBoxLayout *m_column = nullptr;
  QString m_shownKey;
  Json m_shown;
};

}  // namespace

InspectionEntryModel::InspectionEntryModel(QObject *parent)
    : kit::KeyedListModel<Json>([](const Json &entry) { return json::qstr(entry.value("__key", std::string())); },
                                parent) {}

// Rejects invalid indexes, indexes of another model and child indexes before entry() is called
// with the row. The title is answered here, the other roles by the keyed base class.
QVariant InspectionEntryModel::data(const QModelIndex &index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  if (role == Qt::DisplayRole) return textAt(entry(index.row()), "title");
  return KeyedListModel::data(index, role);
}

InspectionBusinessSection::InspectionBusinessSection(InspectionWorkbenchState &state, Actions actions, QWidget *parent)
    : QFrame(parent), m_state(state), m_actions(std::move(actions)) {
  setObjectName(QStringLiteral("inspection-facts"));
  // The panel look of the node's other sections.
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  const QColor background = colors.surfaceContainerLowest.isValid() ? colors.surfaceContainerLowest : colors.surface;
  // The selector names this one widget. QLabel derives from QFrame, so a bare QFrame rule would
  // also give the labels inside the panel its background and rounded corners.
  setStyleSheet(QStringLiteral("QFrame#inspection-facts { background: %1; border-radius: 20px; }").arg(background.name()));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace12, kit::tokens::kSpace16,
                             kit::tokens::kSpace12);
  column->setSpacing(kit::tokens::kSpace8);
  column->addWidget(inspectionLabel(this, QStringLiteral("inspection-facts-title"), kit::TextRole::TitleMedium));
  // Relies on the title being the first item in the column; a widget inserted before it would
  // receive the text or break the cast.
  static_cast<QLabel *>(column->itemAt(0)->widget())->setText(QStringLiteral("业务资料"));
  m_counts = inspectionLabel(this, QStringLiteral("inspection-facts-counts"), kit::TextRole::LabelLarge,
                       QStringLiteral("onSurfaceVariant"));
  column->addWidget(m_counts);
  m_ai = new kit::Button(QStringLiteral("查看核查结论与待补证据"), kit::ButtonVariant::Tonal, this);
  m_ai->setObjectName(QStringLiteral("inspection-facts-ai"));
  // Changes the mode in the shared state and touches no widget here.
  connect(m_ai, &QPushButton::clicked, this, [this] { m_state.setAiMode(true); });
  column->addWidget(m_ai, 0, Qt::AlignLeft);
  m_scope = inspectionLabel(this, QStringLiteral("inspection-facts-scope"), kit::TextRole::BodyMedium);
  column->addWidget(m_scope);
  m_drafts = inspectionLabel(this, QStringLiteral("inspection-facts-drafts"), kit::TextRole::BodySmall,
                       QStringLiteral("onSurfaceVariant"));
  column->addWidget(m_drafts);
  m_search = new kit::AppInlineSearch(
      QStringLiteral("查找名称、编号或排口"), [this](const QString &text) { m_state.setSearchQuery(m_key, text); }, this);
  m_search->setObjectName(QStringLiteral("inspection-facts-search"));
  column->addWidget(m_search);
  m_empty = inspectionLabel(this, QStringLiteral("inspection-facts-empty"), kit::TextRole::BodyMedium,
                      QStringLiteral("onSurfaceVariant"));
  column->addWidget(m_empty);
  m_model = new InspectionEntryModel(this);
  m_rows = new kit::ModelRowView(m_model, this);
  m_rows->setObjectName(QStringLiteral("inspection-facts-list"));
  m_rows->setRowFactory([this](const QModelIndex &, QWidget *parent) -> QWidget * { return new EntryBlock(this, parent); });
  // The cast holds because the row factory above creates nothing but EntryBlock. The key is read
  // back from the "__key" member that present() writes into each entry.
  m_rows->setRowUpdater([this](QWidget *row, const QModelIndex &index) {
    const Json &entry = m_model->entry(index.row());
    static_cast<EntryBlock *>(row)->present(json::qstr(entry.value("__key", std::string())), entry);
  });
  column->addWidget(m_rows);
  m_more = new kit::Button(QString(), kit::ButtonVariant::Text, this);
  m_more->setObjectName(QStringLiteral("inspection-facts-more"));
  connect(m_more, &QPushButton::clicked, this, [this] { m_state.showMoreEntries(m_key); });
  column->addWidget(m_more, 0, Qt::AlignLeft);
  // Above the entries, after the empty line (the order of the page).
  m_maintain = new kit::Button(QStringLiteral("在日常管理中维护"), kit::ButtonVariant::Outlined, this);
  m_maintain->setObjectName(QStringLiteral("inspection-facts-maintain"));
  connect(m_maintain, &QPushButton::clicked, this, [this] {
    if (!m_actions.maintain) return;
    QPointer<InspectionBusinessSection> self(this);
    const QString domain = inspectionNodeDomain(m_key);
    // The pointer and the domain are passed as parameters rather than captured: parameters are
    // copied into the coroutine frame, while captures belong to the temporary lambda object, which
    // is gone once the coroutine has suspended.
    async::runDetached([](QPointer<InspectionBusinessSection> self, QString domain) -> QCoro::Task<> {
      co_await self->m_actions.maintain(domain);
      // The business page may stay open for long. By the time it closes this section can be
      // destroyed, hidden, or attached to a state that is no longer current, and then no reload is
      // started.
      if (!self || !self->isVisible() || !self->m_state.isCurrent()) co_return;
      co_await self->m_state._load();
    }(self, domain));
  });
  column->insertWidget(column->indexOf(m_rows), m_maintain, 0, Qt::AlignLeft);
}

// Built on first use from the matches of the current page and kept until present() resets it. The
// matches include entries not yet shown, so a link can refer to one of those. The returned
// reference is valid until the next present().
const Json &InspectionBusinessSection::linkContext() const {
  if (!m_linkContext) {
    Json matches = Json::array();
    for (const Json &entry : m_page.matches()) matches.push_back(entry);
    m_linkContext = Json{{"businessFacts", std::move(matches)}};
  }
  return *m_linkContext;
}

void InspectionBusinessSection::present(const InspectionNode &node) {
  // Stored first because the search callback and the "more" and maintain buttons act on m_key.
  // With the old key still in place, text set into the search field below could be filed under the
  // previous node.
  m_key = node.key;
  const InspectionBusinessEntries &all = m_state.businessEntries(node.key);
  const QString query = m_state.searchQuery(node.key);
  const InspectionEntryPage page = m_state.entryPage(node.key);
  m_counts->setText(QStringLiteral("业务条目 %1 · 关联原件 %2 · %3")
                        .arg(all.entryCount())
                        .arg(node.materials.size())
                        .arg(node.result ? QStringLiteral("已有核查结果") : QStringLiteral("尚无核查结论")));
  // Offered on the self-check page once the node has a result; without one there is no conclusion
  // to go to.
  m_ai->setVisible(m_state.inputs().selfCheck && node.result.has_value());
  const bool needsScope = textAt(node.enterpriseEvidence, "state") == u"needs_scope";
  const QString reason = textAt(node.enterpriseEvidence, "reason").trimmed();
  // The server's reason takes precedence; a blank one is replaced by the general request to name
  // object and period. The line shows in the "needs_scope" state alone.
  m_scope->setText(reason.isEmpty() ? QStringLiteral("请先明确检查对象与期间，再查看对应资料。") : reason);
  m_scope->setVisible(needsScope);
  m_drafts->setText(QString::number(all.draftCount()) + QStringLiteral("份草稿未列入迎检展示，可在日常管理中继续填写。"));
  m_drafts->setVisible(all.draftCount() > 0);
  m_search->setVisible(page.searchable);
  // Only a text from elsewhere (another node) is written back, so typing keeps its cursor.
  if (m_search->text() != query) m_search->setText(query);
  m_empty->setText(inspectionNoEntriesText(node, query));
  m_empty->setVisible(page.matchIndexes.isEmpty());
  QList<Json> shown;
  for (int i = 0; i < page.shown.size(); ++i) {
    Json entry = page.shown[i];
    // Written into a copy, so the page kept for linkContext() stays free of the helper member.
    entry["__key"] = json::str(entryKey(entry, i));
    shown.append(entry);
  }
  const QString domain = inspectionNodeDomain(node.key);
  // Without a canMaintain callback each domain counts as maintainable; with one, its answer
  // decides.
  m_maintain->setVisible(m_state.inputs().selfCheck && m_actions.maintain &&
                         (!m_actions.canMaintain || m_actions.canMaintain(domain)));
  // The link context is made when a link first needs it, not on every keystroke.
  m_page = page;
  // Page and context change before setEntries(), because a row rebuilt in response asks for
  // linkContext() and must find this node's matches, not those of the previous one.
  m_linkContext.reset();
  m_model->setEntries(shown);
  m_more->setText(QStringLiteral("查看更多资料（还有%1项）").arg(page.remaining));
  m_more->setVisible(page.remaining > 0);
}

}  // namespace veltro::inspection
