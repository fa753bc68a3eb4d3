/*
 * Shows the business entries of one inspection node as a panel with counts, a scope notice, a
 * search box and a list that can be extended. Typing a query or asking for more entries changes no
 * widget here: the request goes to the shared InspectionWorkbenchState under the current node's
 * key, and the panel follows when present() next reads that state. present() tags the entries it
 * shows with a "__key", by which the list model identifies them and from which each row derives
 * its object names. The permanent widgets are built once in the constructor, so present() only
 * sets texts, visibility and model entries.
 */
#include "widgets/inspection/inspection_business_section.h"

#include "models/records/enterprise_business_rows.h"
#include "widgets/kit/app_inline_search.h"
#include "widgets/kit/app_style.h"
#include "widgets/kit/button.h"
#include "widgets/kit/model_row_view.h"
#include "widgets/kit/theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace veltro::inspection {

namespace {

QLabel *makeLabel(QWidget *parent, const QString &name, kit::TextRole role, const QString &color = {}) {
  auto *label = new QLabel(parent);
  label->setObjectName(name);
  kit::setTextStyle(label, role);
  if (!color.isEmpty()) kit::setTextColor(label, color);
  label->setWordWrap(true);
  // Ignored makes the layout disregard the width the text would like, so a long title cannot push
  // the panel wider; the label takes the width it is given and wraps, down to the minimum of 40.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  label->setMinimumWidth(40);
  return label;
}

// A missing key and an empty text both come back as an empty string, so callers need just one
// isEmpty() test.
QString textAt(const Json &object, const char *key) {
  const Json *value = json::find(object, key);
  return value ? json::toText(value) : QString();
}

// The id is read from the nested "data" object but the type from the entry itself: type "permit"
// with id "17" gives "permit:17", which keeps equal ids of different types apart. Without an id
// the position stands in, such as "row-2", so that key belongs to the place in the list and not to
// the entry.
QString entryKey(const Json &entry, int row) {
  const Json *data = json::find(entry, "data");
  const QString id = data ? textAt(*data, "id") : QString();
  return id.isEmpty() ? QStringLiteral("row-") + QString::number(row) : textAt(entry, "type") + u':' + id;
}

// One entry: heading, source line, and its evidence references (excerpt and the file button).
class EntryBlock : public QFrame {
 public:
  EntryBlock(std::function<void(const ArchiveMaterial &)> open, QWidget *parent)
      : QFrame(parent), m_open(std::move(open)) {
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 8, 0, 8);
    m_column->setSpacing(4);
    m_title = makeLabel(this, QString(), kit::TextRole::TitleSmall);
    m_source = makeLabel(this, QString(), kit::TextRole::BodySmall, QStringLiteral("onSurfaceVariant"));
    m_column->addWidget(m_title);
    m_column->addWidget(m_source);
  }
  void present(const QString &key, const Json &entry) {
    // Set before the rest, because the content label and the reference buttons build their own
    // names from objectName().
    setObjectName(QStringLiteral("inspection-fact-") + key);
    const QString title = textAt(entry, "title").trimmed();
    m_title->setText(title);
    m_title->setVisible(!title.isEmpty());
    QStringList parts;
    if (const QString label = textAt(entry, "sourceLabel").trimmed(); !label.isEmpty()) parts << label;
    // The raw text is checked first, so a blank date does not leave the prefix standing alone in
    // the source line.
    if (const Json *updated = json::find(entry, "updatedAt"); updated && !json::toText(updated).trimmed().isEmpty())
      parts << QStringLiteral("更新于 ") + records::enterpriseDate(updated);
    m_source->setText(parts.join(QStringLiteral(" · ")));
    m_source->setVisible(!parts.isEmpty());
    // Deleting a widget also takes it out of the layout, which brings the column back to title and
    // source when the block is presented again. The list has to be cleared along with it, or the
    // next call would delete the same pointers twice.
    qDeleteAll(m_refs);
    m_refs.clear();
    QStringList lines;
    for (const auto &[label, value] : inspectionFactLines(entry).lines) lines << label + QStringLiteral("：") + value;
    if (!lines.isEmpty()) {
      QLabel *content = makeLabel(this, objectName() + QStringLiteral("-content"), kit::TextRole::BodyMedium);
      content->setText(lines.join(u'\n'));
      // Shows the values literally; under QLabel's default AutoText a value that looks like HTML
      // would be rendered as rich text.
      content->setTextFormat(Qt::PlainText);
      content->setTextInteractionFlags(Qt::TextSelectableByMouse);
      m_column->addWidget(content);
      m_refs.append(content);
    }
    const Json *refs = json::find(entry, "refs");
    if (!refs || !refs->is_array()) return;
    int i = 0;
    for (const Json &ref : *refs) {
      if (!ref.is_object()) continue;
      const InspectionReference reference = inspectionReference(ref);
      if (!reference.excerpt.isEmpty()) {
        QLabel *excerpt = makeLabel(this, QString(), kit::TextRole::BodySmall, QStringLiteral("onSurfaceVariant"));
        excerpt->setText(reference.excerpt);
        excerpt->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_column->addWidget(excerpt);
        m_refs.append(excerpt);
      }
      auto *button = new kit::Button(reference.buttonText(), kit::ButtonVariant::Text, this);
      // The number counts the references actually built, not the array positions: for an object, a
      // string and an object, the buttons end in "-ref-0" and "-ref-1".
      button->setObjectName(objectName() + QStringLiteral("-ref-") + QString::number(i++));
      button->setEnabled(reference.canOpen());
      // Copied into the click handler, since the reference lives only for this pass of the loop
      // and the click comes later.
      const ArchiveMaterial material = reference.material();
      connect(button, &QPushButton::clicked, this, [this, material] { m_open(material); });
      m_column->addWidget(button, 0, Qt::AlignLeft);
      m_refs.append(button);
    }
  }

 private:
  std::function<void(const ArchiveMaterial &)> m_open;
  QVBoxLayout *m_column = nullptr;
  QLabel *m_title = nullptr;
  QLabel *m_source = nullptr;
  // Everything the last present() added below the source line, the content label included.
  QList<QWidget *> m_refs;
};

}  // namespace

// Rows are identified by the "__key" tag, so entries must be tagged before they reach
// setEntries(); untagged ones would all share the empty key.
InspectionEntryModel::InspectionEntryModel(QObject *parent)
    : kit::KeyedListModel<Json>([](const Json &entry) { return json::qstr(entry.value("__key", std::string())); },
                                parent) {}

QVariant InspectionEntryModel::data(const QModelIndex &index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  if (role == Qt::DisplayRole) return textAt(entry(index.row()), "title");
  return KeyedListModel::data(index, role);
}

InspectionBusinessSection::InspectionBusinessSection(InspectionWorkbenchState &state, OpenMaterial openMaterial,
                                                     QWidget *parent)
    : QFrame(parent), m_state(state), m_openMaterial(std::move(openMaterial)) {
  // The style sheet below selects by this name, which keeps the background and radius off the
  // child widgets. The two must change together.
  setObjectName(QStringLiteral("inspection-facts"));
  // The panel look of the node's other sections.
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  const QColor background = colors.surfaceContainerLowest.isValid() ? colors.surfaceContainerLowest : colors.surface;
  setStyleSheet(QStringLiteral("QFrame#inspection-facts { background: %1; border-radius: 20px; }").arg(background.name()));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(16, 12, 16, 12);
  column->setSpacing(8);
  column->addWidget(makeLabel(this, QStringLiteral("inspection-facts-title"), kit::TextRole::TitleMedium));
  // Item 0 is the title label added just above; inserting another item before it would put the
  // text on the wrong widget.
  static_cast<QLabel *>(column->itemAt(0)->widget())->setText(QStringLiteral("业务资料"));
  m_counts = makeLabel(this, QStringLiteral("inspection-facts-counts"), kit::TextRole::LabelLarge,
                       QStringLiteral("onSurfaceVariant"));
  column->addWidget(m_counts);
  m_ai = new kit::Button(QStringLiteral("查看核查结论与待补证据"), kit::ButtonVariant::Tonal, this);
  m_ai->setObjectName(QStringLiteral("inspection-facts-ai"));
  connect(m_ai, &QPushButton::clicked, this, [this] { m_state.setAiMode(true); });
  column->addWidget(m_ai, 0, Qt::AlignLeft);
  m_scope = makeLabel(this, QStringLiteral("inspection-facts-scope"), kit::TextRole::BodyMedium);
  column->addWidget(m_scope);
  m_drafts = makeLabel(this, QStringLiteral("inspection-facts-drafts"), kit::TextRole::BodySmall,
                       QStringLiteral("onSurfaceVariant"));
  column->addWidget(m_drafts);
  // The handler reads m_key when the text changes, not when the box is built, so a query is stored
  // for the node presented last.
  m_search = new kit::AppInlineSearch(
      QStringLiteral("查找名称、编号或排口"), [this](const QString &text) { m_state.setSearchQuery(m_key, text); }, this);
  m_search->setObjectName(QStringLiteral("inspection-facts-search"));
  column->addWidget(m_search);
  m_empty = makeLabel(this, QStringLiteral("inspection-facts-empty"), kit::TextRole::BodyMedium,
                      QStringLiteral("onSurfaceVariant"));
  column->addWidget(m_empty);
  m_model = new InspectionEntryModel(this);
  m_rows = new kit::ModelRowView(m_model, this);
  m_rows->setObjectName(QStringLiteral("inspection-facts-list"));
  auto open = m_openMaterial;
  m_rows->setRowFactory([open](const QModelIndex &, QWidget *parent) -> QWidget * { return new EntryBlock(open, parent); });
  // The cast relies on the row factory above, which makes nothing but EntryBlock rows. EntryBlock
  // declares no Q_OBJECT, so qobject_cast could not check it.
  m_rows->setRowUpdater([this](QWidget *row, const QModelIndex &index) {
    const Json &entry = m_model->entry(index.row());
    static_cast<EntryBlock *>(row)->present(json::qstr(entry.value("__key", std::string())), entry);
  });
  column->addWidget(m_rows);
  m_more = new kit::Button(QString(), kit::ButtonVariant::Text, this);
  m_more->setObjectName(QStringLiteral("inspection-facts-more"));
  connect(m_more, &QPushButton::clicked, this, [this] { m_state.showMoreEntries(m_key); });
  column->addWidget(m_more, 0, Qt::AlignLeft);
}

void InspectionBusinessSection::present(const InspectionNode &node) {
  // Switched before any widget is touched, because the search and "more" handlers address the
  // state through m_key.
  m_key = node.key;
  const InspectionBusinessEntries &all = m_state.businessEntries(node.key);
  const QString query = m_state.searchQuery(node.key);
  const InspectionEntryPage page = m_state.entryPage(node.key);
  // These are totals for the node, taken from all entries and not from the page, so a search does
  // not change them.
  m_counts->setText(QStringLiteral("业务条目 %1 · 关联原件 %2 · %3")
                        .arg(all.entries().size())
                        .arg(node.materials.size())
                        .arg(node.result ? QStringLiteral("已有核查结果") : QStringLiteral("尚无核查结论")));
  m_ai->setVisible(m_state.inputs().selfCheck && node.result.has_value());
  const bool needsScope = textAt(node.enterpriseEvidence, "state") == u"needs_scope";
  const QString reason = textAt(node.enterpriseEvidence, "reason").trimmed();
  // A blank reason falls back to the general request, but the notice is visible in the
  // "needs_scope" state alone, whatever the reason says.
  m_scope->setText(reason.isEmpty() ? QStringLiteral("请先明确检查对象与期间，再查看对应资料。") : reason);
  m_scope->setVisible(needsScope);
  m_drafts->setText(QString::number(all.drafts().size()) + QStringLiteral("份草稿未列入迎检展示，可在日常管理中继续填写。"));
  m_drafts->setVisible(!all.drafts().isEmpty());
  m_search->setVisible(page.searchable);
  // Only a text from elsewhere (another node) is written back, so typing keeps its cursor.
  if (m_search->text() != query) m_search->setText(query);
  m_empty->setText(inspectionNoEntriesText(node, query));
  m_empty->setVisible(page.matches.isEmpty());
  QList<Json> shown;
  for (int i = 0; i < page.shown.size(); ++i) {
    // The tag goes on a copy, which leaves the page's entry as it was. The index is the position
    // among the shown entries and matters only for entries without an id.
    Json entry = page.shown[i];
    entry["__key"] = json::str(entryKey(entry, i));
    shown.append(entry);
  }
  m_model->setEntries(shown);
  // With 12 entries remaining the button reads "还有12项"; with none it is hidden.
  m_more->setText(QStringLiteral("查看更多资料（还有%1项）").arg(page.remaining));
  m_more->setVisible(page.remaining > 0);
}

}  // namespace veltro::inspection
