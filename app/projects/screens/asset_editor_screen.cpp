/*
 * Builds the page that creates or maintains one facility object and sends it to the enterprise
 * work service. Picked values live in members and typed texts in long-lived fields; render()
 * rebuilds the rest of the page from them, while refreshChrome() updates visibility, the save
 * button and the draft guard without a rebuild. Dialogs, pickers and requests run as coroutines
 * that take a guard from m_life, wait, check that guard and then change members and render again.
 * save() validates, builds the payload, and either pops the page with the reply or keeps the input
 * and shows an error.
 */
#include "projects/screens/asset_editor_screen.h"

#include "foundation/async/guarded.h"
#include "foundation/crypto/uuid.h"
#include "foundation/text/date_time.h"
#include "foundation/text/text_patterns.h"
#include "projects/models/project_rows.h"
#include "records/models/enterprise_business_rows.h"
#include "account/providers/auth_provider.h"
#include "work/services/enterprise_work_exception.h"
#include "work/services/enterprise_work_service.h"
#include "business/widgets/business_detail_surface.h"
#include "business/widgets/business_draft_guard.h"
#include "business/widgets/enterprise_object_picker.h"
#include "kit/app_dropdown.h"
#include "kit/app_style.h"
#include "kit/app_inline_search.h"
#include "kit/button.h"
#include "kit/check_box.h"
#include "kit/date_pickers.h"
#include "kit/dialog.h"
#include "kit/dialog_host.h"
#include "kit/form_errors.h"
#include "kit/form_field.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "projects/widgets/project_widgets.h"
#include "shell/widgets/veltro_app_bar.h"
#include "shell/widgets/work_business_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include "foundation/text/shared_texts.h"

Q_LOGGING_CATEGORY(lcAssetEditor, "veltro.projects.asset")

namespace veltro::projects {

namespace {

// Judged by the lightness of the surface colour, so a theme without a valid surface colour counts
// as light. The constructor applies the work business theme only in that light case.
bool isDarkTheme() {
  const QColor surface = kit::Theme::current().colors().surface;
  return surface.isValid() && surface.lightnessF() < 0.5;
}

// Reads relation ids as text and keeps the first of any repeats, in list order: [3, "3", 5] gives
// "3", "5" if both forms read as the same text. A missing value or a non-list gives an empty list,
// so a new object starts without relations.
QStringList idTexts(const Json *value) {
  QStringList ids;
  if (value == nullptr || !value->is_array()) return ids;
  for (const Json &id : *value) {
    const QString text = json::textOf(id);
    if (!ids.contains(text)) ids.append(text);
  }
  return ids;
}

// The way back from idTexts(): ids go out as JSON strings, even where the record held numbers.
// Used for both the draft text and the payload.
Json textList(const QStringList &ids) {
  Json out = Json::array();
  for (const QString &id : ids) out.push_back(json::str(id));
  return out;
}

}  // namespace

// Lower-cases each label once, so that a keystroke costs only substring checks. Labels keep the
// order of `candidates`; the row numbers returned by matches() are positions in that list, and the
// caller relies on this to pair them with its boxes.
AssetRelationSearch::AssetRelationSearch(const records::EnterprisePickerIndex &index, const QList<Json> &candidates) {
  m_labels.reserve(candidates.size());
  for (const Json &candidate : candidates) m_labels.append(index.label(candidate).toLower());
}

// A row matches when its label contains each blank-separated piece of the query, in any order. The
// query "A-01  Pump" becomes "a-01" and "pump", so a label "pump · a-01" matches while "pump ·
// a-02" does not. An empty or blank query leaves no pieces, and all_of over nothing is true, so
// the whole list comes back.
QList<int> AssetRelationSearch::matches(const QString &query) const {
  static const QRegularExpression kBlanks(QStringLiteral("[") + text::kEcmaSpaceClass.toString() + QStringLiteral("]+"));
  const QStringList fragments = text::trimEcma(query.toLower()).split(kBlanks, Qt::SkipEmptyParts);
  QList<int> rows;
  for (int i = 0; i < m_labels.size(); ++i) {
    const QString &label = m_labels.at(i);
    if (std::all_of(fragments.begin(), fragments.end(), [&](const QString &piece) { return label.contains(piece); })) rows.append(i);
  }
  return rows;
}

// The order of the steps matters: the record's values are read first, then the fields are built
// and filled, then the draft baseline is taken, and only after m_built is set can render() do its
// work. For a new object the record is an empty JSON object, so the same reads simply yield empty
// values.
EnterpriseAssetScreen::EnterpriseAssetScreen(AssetEditorInputs inputs, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs)) {
  setObjectName(QStringLiteral("asset-editor"));
  if (!isDarkTheme()) kit::applyThemeTo(this, shell::workBusinessTheme(kit::Theme::current()));
  const Json record = m_inputs.asset.value_or(Json::object());
  m_type = textAt(record, "type");
  if (m_type.isEmpty()) m_type = QStringLiteral("system");
  // The default event decides what save() asks for. "construction" on a new object needs a date;
  // "update" on an existing one needs no date, only the change note.
  m_event = isNew() ? QStringLiteral("construction") : QStringLiteral("update");
  const QString parentId = textAt(record, "parentId");
  // An empty parent id stays "no value" rather than an empty string, since draft() writes those
  // two differently (null against "").
  if (!parentId.isEmpty()) m_parentId = parentId;
  m_outlets = idTexts(json::find(record, "outletIds"));
  m_systems = idTexts(json::find(record, "systemIds"));
  m_processes = idTexts(json::find(record, "processIds"));
  m_fileIds = fileIdsOf(json::find(record, "fileIds"));
  // One id stands for one intended save. It stays the same through failed attempts, so that a
  // retry carries the same id, and save() replaces it once a reply has arrived.
  m_requestId = uuid::uuidV4();

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto *bar = new shell::VeltroAppBar(this);
  bar->setTitle(isNew() ? QStringLiteral("新增设施对象") : QStringLiteral("维护设备信息"));
  layout->addWidget(bar);
  m_notCurrent = new QLabel(kit::texts::contextChanged(), this);
  m_notCurrent->setObjectName(QStringLiteral("asset-not-current"));
  m_notCurrent->setAlignment(Qt::AlignCenter);
  layout->addWidget(m_notCurrent, 1);
  m_scroll = new QScrollArea(this);
  m_scroll->setWidgetResizable(true);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto *frame = new QWidget;
  auto *frameRow = new QHBoxLayout(frame);
  frameRow->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace16, kit::tokens::kSpace24,
                               kit::tokens::kSpace24);
  m_body = new QWidget(frame);
  m_body->setObjectName(QStringLiteral("asset-editor-body"));
  m_body->setMaximumWidth(kMaxBodyWidth);
  frameRow->addWidget(m_body, 1);
  m_column = new QVBoxLayout(m_body);
  m_column->setContentsMargins(0, 0, 0, 0);
  m_column->setSpacing(kit::tokens::kSpace12);
  m_scroll->setWidget(frame);
  layout->addWidget(m_scroll, 1);

  m_name = new kit::FormField(QStringLiteral("asset-name"), QStringLiteral("名称"), {}, m_body);
  m_name->setText(textAt(record, "name"));
  m_code = new kit::FormField(QStringLiteral("asset-code"), QStringLiteral("编号（选填）"), {}, m_body);
  m_code->setText(textAt(record, "code"));
  m_location = new kit::FormField(QStringLiteral("asset-location"), QStringLiteral("位置（选填）"), {}, m_body);
  m_location->setText(textAt(record, "location"));
  m_pair = new QWidget(m_body);
  auto *pairLayout = new QBoxLayout(QBoxLayout::LeftToRight, m_pair);
  pairLayout->setContentsMargins(0, 0, 0, 0);
  pairLayout->setSpacing(kit::tokens::kSpace12);
  pairLayout->addWidget(m_code, 1);
  pairLayout->addWidget(m_location, 1);
  m_noteLabel = new QLabel(QStringLiteral("本次修改说明"), m_body);
  m_noteLabel->setVisible(false);
  m_note = new QPlainTextEdit(m_body);
  m_note->setObjectName(QStringLiteral("asset-note"));
  m_note->setAccessibleName(QStringLiteral("本次修改说明"));
  m_note->setPlaceholderText(QStringLiteral("本次修改说明"));
  m_note->setTabChangesFocus(true);
  fitTextLines(m_note, 1, 3);
  m_note->setVisible(false);
  m_noteError = kit::makeErrorLine(QStringLiteral("asset-note-error"), m_body);
  for (kit::FormField *field : {m_name, m_code, m_location}) {
    field->input()->setReadOnly(!m_inputs.canEdit);
    connect(field->input(), &QLineEdit::textChanged, this, &EnterpriseAssetScreen::refreshChrome);
  }
  m_note->setReadOnly(!m_inputs.canEdit);
  connect(m_note, &QPlainTextEdit::textChanged, this, &EnterpriseAssetScreen::refreshChrome);
  // A refusal goes as soon as its field is edited.
  connect(m_name, &kit::FormField::edited, this, [this] {
    // The stored refusal has to go as well as the visible message, because render() takes the
    // error texts from m_refusal and would otherwise put the old one back at the next rebuild.
    if (m_refusal && m_refusal->first == u"name") m_refusal.reset();
  });
  connect(m_note, &QPlainTextEdit::textChanged, this, [this] {
    if (!m_refusal || m_refusal->first != u"note") return;
    m_refusal.reset();
    kit::setFieldError(m_note, m_noteError, QString());
  });

  m_bottom = new QWidget(this);
  m_bottom->setObjectName(QStringLiteral("asset-bottom-bar"));
  auto *bottomLayout = new QVBoxLayout(m_bottom);
  bottomLayout->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace8, kit::tokens::kSpace24,
                                   kit::tokens::kSpace12);
  m_save = new kit::Button(kit::texts::save(), kit::ButtonVariant::Filled, m_bottom);
  m_save->setObjectName(QStringLiteral("asset-save"));
  m_save->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(m_save, &QPushButton::clicked, this, [this] { async::runDetached(lcAssetEditor, save()); });
  bottomLayout->addWidget(m_save);
  layout->addWidget(m_bottom);
  auto *shortcut = new QShortcut(QKeySequence::Save, this);
  shortcut->setContext(Qt::WidgetWithChildrenShortcut);
  // The shortcut goes through the button, so it obeys the same conditions: nothing happens while
  // the bar is hidden (read-only or no longer current) or while a save is running.
  connect(shortcut, &QShortcut::activated, this, [this] {
    if (m_save->isVisible() && m_save->isEnabled()) m_save->click();
  });

  m_guard = new business::BusinessDraftGuard(this);
  // The baseline for isDirty(). It is taken after the fields are filled from the record, so an
  // untouched page is not dirty, and before the local copy is set up, so that texts restored from
  // a copy do count as changes.
  m_initialDraft = draft();
  // Until here render() and refreshChrome() return at once. The text signals are connected
  // earlier, and a call from one of them would otherwise reach m_guard before it exists.
  m_built = true;
  // The typed texts stay on this computer until the service confirms them.
  const QString assetId = m_inputs.asset ? json::textOf(json::find(*m_inputs.asset, "id") ? *json::find(*m_inputs.asset, "id") : Json())
                                         : QString();
  // The copy is keyed by object: "asset:17" for the object with id 17, and "asset:new" for any
  // object not yet created. It holds the four typed texts and the request id; type, event, date,
  // relations and files are not part of it.
  m_guard->setLocalCopy({QStringLiteral("asset:") + (assetId.isEmpty() ? QStringLiteral("new") : assetId),
                         [this] {
                           return Json{
                               {"name", json::str(m_name ? m_name->text() : QString())},
                               {"code", json::str(m_code ? m_code->text() : QString())},
                               {"location", json::str(m_location ? m_location->text() : QString())},
                               {"note", json::str(m_note ? m_note->toPlainText() : QString())},
                               // A save whose reply was lost before a crash is the same request after the restart.
                               {"requestId", json::str(m_requestId)}};
                         },
                         [this](const Json &copy) {
                           // A missing or non-string entry gives no value and leaves its field as
                           // it is, whereas an empty string is a real value and clears the field.
                           // The request id is the exception: an empty one is ignored, so that the
                           // page keeps the id it generated.
                           const auto text = [&copy](const char *key) {
                             const Json *value = json::find(copy, key);
                             return value && value->is_string() ? std::optional<QString>(json::qstr(value->get<std::string>()))
                                                                : std::nullopt;
                           };
                           if (const auto value = text("name"); value && m_name) m_name->input()->setText(*value);
                           if (const auto value = text("code"); value && m_code) m_code->input()->setText(*value);
                           if (const auto value = text("location"); value && m_location)
                             m_location->input()->setText(*value);
                           if (const auto value = text("note"); value && m_note) m_note->setPlainText(*value);
                           if (const auto value = text("requestId"); value && !value->isEmpty()) m_requestId = *value;
                           refreshChrome();
                         },
                         [this] { return current(); }});
  if (m_inputs.identityNotifier) {
    connect(m_inputs.identityNotifier, &account::AuthProvider::changed, this, &EnterpriseAssetScreen::refreshChrome);
  }
  render();
  // Started after the first render, so the page is already laid out while names load. loadNames()
  // renders again when it begins and when it ends.
  async::runDetached(lcAssetEditor, loadNames());
}

// Outdates the guards held by coroutines that are still waiting. When they resume they find their
// guard false and return without touching members of the destroyed page.
EnterpriseAssetScreen::~EnterpriseAssetScreen() { m_life.next(); }

// Without an isCurrent callback the page counts as not current: the notice shows instead of the
// form, and save() does nothing.
bool EnterpriseAssetScreen::current() const { return m_inputs.isCurrent && m_inputs.isCurrent(); }

QString EnterpriseAssetScreen::ownId() const { return m_inputs.asset ? textAt(*m_inputs.asset, "id") : QString(); }

// Falls back to the id itself when the linked object is not in the supplied list, so a relation
// row still shows that a link exists.
QString EnterpriseAssetScreen::assetName(const QString &id) const {
  for (const Json &asset : m_inputs.assets) {
    if (textAt(asset, "id") == id) return textAt(asset, "name");
  }
  return id;
}

// Returns the member itself, not a copy, because chooseRelations() assigns through it. Any kind
// other than "outlet" and "process" lands in the systems list, so a new kind needs its own branch
// here.
QStringList &EnterpriseAssetScreen::relationSet(const QString &kind) {
  if (kind == u"outlet") return m_outlets;
  if (kind == u"process") return m_processes;
  return m_systems;
}

// Writes the editable state as one JSON text, so that isDirty() is a plain string comparison. A
// new editable value must be added here, or changing it alone would not mark the page dirty. Lists
// are compared in order, and an absent parent or date is written as null.
QString EnterpriseAssetScreen::draft() const {
  Json files = Json::array();
  for (qint64 id : m_fileIds) files.push_back(id);
  const Json value = Json::array(
      {json::str(m_name->text()), json::str(m_code->text()), json::str(m_location->text()),
       json::str(m_note->toPlainText()), json::str(m_type), json::str(m_event),
       m_parentId ? json::str(*m_parentId) : Json(),
       m_occurredAt ? json::str(time::toIsoUtc(time::fromUtc8(*m_occurredAt))) : Json(), textList(m_outlets),
       textList(m_systems), textList(m_processes), files});
  return json::dumpCompactText(value);
}

// A read-only page or one whose context has changed is not reported as dirty, whatever its fields
// hold.
bool EnterpriseAssetScreen::isDirty() const { return m_inputs.canEdit && current() && draft() != m_initialDraft; }

// Withdraws a standing refusal only if it concerns the date and a day was really given; a refusal
// of the name or the note stays until that field is edited.
void EnterpriseAssetScreen::setOccurredAt(std::optional<QDate> day) {
  m_occurredAt = day;
  if (day && m_refusal && m_refusal->first == u"date") m_refusal.reset();
  render();
}

void EnterpriseAssetScreen::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // Rebuilds only when the width crosses the split point, not on each resize step. m_wide then
  // decides in render() whether code and location stand side by side or one above the other.
  const bool wide = event->size().width() - 48 >= kSplitWidth;
  if (wide != m_wide) {
    m_wide = wide;
    render();
  }
}

// Runs on each keystroke and on identity changes, so it creates no widgets. When the page stops
// being current the form is hidden rather than destroyed, and the typed texts are still there if
// it becomes current again.
void EnterpriseAssetScreen::refreshChrome() {
  if (!m_built) return;
  const bool now = current();
  m_notCurrent->setVisible(!now);
  m_scroll->setVisible(now);
  m_bottom->setVisible(now && m_inputs.canEdit);
  m_save->setEnabled(!m_saving);
  m_save->setText(m_saving ? kit::texts::saving() : kit::texts::save());
  m_guard->setDirty(isDirty());
  m_guard->setSaving(m_saving);
}

QWidget *EnterpriseAssetScreen::relationRow(const QString &label, const QString &kind) {
  const QStringList &set = relationSet(kind);
  QStringList names;
  for (const QString &id : set) names.append(assetName(id));
  const QIcon edit = m_inputs.canEdit ? kit::lineIcon(kit::Icon::Edit, palette().color(QPalette::WindowText), 20) : QIcon();
  auto *row = new ProjectDateRow(label, set.isEmpty() ? QStringLiteral("未关联") : names.join(QStringLiteral("、")),
                                 QStringLiteral("asset-relation-") + kind, edit);
  row->setEnabled(m_inputs.canEdit);
  // `kind` is captured by value because the row is thrown away at the next render;
  // chooseRelations() also takes it by value, so the coroutine owns its text across the wait.
  connect(row, &QPushButton::clicked, this, [this, kind] { async::runDetached(lcAssetEditor, chooseRelations(kind)); });
  return row;
}

QWidget *EnterpriseAssetScreen::dateRow() {
  const QString title = isNew() && m_event == u"construction" ? QStringLiteral("建成或启用日期") : QStringLiteral("实际发生日期");
  const QString value = m_occurredAt ? records::enterpriseDatePart(records::enterpriseDate(time::fromUtc8(*m_occurredAt)))
                                     : QStringLiteral("请选择实际日期");
  auto *row = new ProjectDateRow(title, value, QStringLiteral("asset-date"));
  row->setEnabled(m_inputs.canEdit);
  connect(row, &QPushButton::clicked, this, [this] { async::runDetached(lcAssetEditor, pickDate()); });
  return row;
}

// Empties the column and fills it again from the members. Name, the code and location pair, the
// note, its label and its error line are kept and put back; any other widget in the column is
// discarded. State that must survive a rebuild therefore belongs in a member, as with m_filesOpen
// and m_moreOpen.
void EnterpriseAssetScreen::render() {
  if (!m_built) return;
  // The text fields live on (focus and cursor survive); everything else is made anew.
  while (QLayoutItem *item = m_column->takeAt(0)) {
    QWidget *widget = item->widget();
    if (widget && widget != m_name && widget != m_pair && widget != m_note && widget != m_noteLabel && widget != m_noteError) {
      widget->hide();
      widget->setParent(nullptr);  // out of the page at once: lookups by name see only live rows
      widget->deleteLater();
    }
    // takeAt() hands over the layout item, so it is deleted here in both cases. This does not
    // delete the widget it held, which is why the kept fields survive.
    delete item;
  }
  const QColor ink = palette().color(QPalette::WindowText);
  if (isNew()) {
    QList<kit::AppDropdownItem> items;
    for (const auto &[key, label] : assetTypes()) items.append({key, label});
    auto *type = new kit::AppDropdownButtonFormField(items, [this](const QVariant &value) {
      m_type = value.toString();
      // Queued, not called directly: render() discards this very dropdown, which is still in the
      // middle of its own callback.
      QMetaObject::invokeMethod(this, &EnterpriseAssetScreen::render, Qt::QueuedConnection);
    }, m_type, m_body);
    type->setObjectName(QStringLiteral("asset-type"));
    type->setDecoration({QStringLiteral("对象类型"), {}, {}});
    type->setExpanded(true);
    type->setEnabled(m_inputs.canEdit);
    m_column->addWidget(type);
  } else {
    m_column->addWidget(projectNote(choiceLabel(assetTypes(), m_type), QStringLiteral("asset-type-caption")));
  }
  // Gives the message for one field, or an empty text, which clears an error shown earlier.
  // m_refusal holds a single field, so at most one of the name, date and note lines has a text.
  const auto refusalOf = [this](const char *field) {
    return m_refusal && m_refusal->first == QLatin1String(field) ? m_refusal->second : QString();
  };
  m_name->setError(refusalOf("name"));
  m_column->addWidget(m_name);
  // Only the direction of the existing layout changes, so the code and location inputs keep their
  // text, focus and cursor.
  static_cast<QBoxLayout *>(m_pair->layout())->setDirection(m_wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  m_column->addWidget(m_pair);
  // The outlet relation has two possible places: here for most types, and under the further
  // settings when the object is itself an outlet. The two conditions are opposites, so the row
  // appears exactly once.
  if (m_type != u"outlet") m_column->addWidget(relationRow(QStringLiteral("关联排放口"), QStringLiteral("outlet")));
  // The date row with its refusal under it, wherever the row stands.
  const auto addDateRow = [this, &refusalOf](QVBoxLayout *layout) {
    QWidget *row = dateRow();
    layout->addWidget(row);
    QLabel *line = kit::makeErrorLine(QStringLiteral("asset-date-error"), m_body);
    layout->addWidget(line);
    kit::setFieldError(row, line, refusalOf("date"));
  };
  // For a new object the date is a main field; for an existing one it is added further down, next
  // to the event choice. With the event "update" neither place shows it, which matches save(),
  // where that event needs no date.
  if (isNew() && m_event != u"update") addDateRow(m_column);
  m_note->setVisible(!isNew());
  m_noteLabel->setVisible(!isNew());
  // A new object has no change note, so its error is forced empty here.
  kit::setFieldError(m_note, m_noteError, isNew() ? QString() : refusalOf("note"));
  if (!isNew()) {
    m_column->addWidget(m_noteLabel);
    m_column->addWidget(m_note);
    m_column->addWidget(m_noteError);
  }

  auto *files = new ProjectExpandable(QStringLiteral("设备资料 · %1").arg(m_fileIds.size()), QStringLiteral("asset-files"), &m_filesOpen,
                                      kit::lineIcon(kit::Icon::Attach, ink, 18), m_body);
  if (m_inputs.canEdit) {
    auto *pick = projectTextButton(QStringLiteral("关联文件"), QStringLiteral("asset-files-pick"), kit::lineIcon(kit::Icon::Add, ink, 18));
    connect(pick, &QPushButton::clicked, this, [this] { async::runDetached(lcAssetEditor, pickFiles()); });
    files->contentLayout()->addWidget(pick, 0, Qt::AlignLeft);
  }
  for (qint64 id : m_fileIds) {
    // Three cases: a name already obtained, a request under way, or a name that could not be had.
    // The retry button appears when nothing is loading and the file's details are unknown; it
    // calls loadNames(), which asks for all unknown files at once, not just this row's.
    const QString name = m_materialNames.contains(id) ? m_materialNames.value(id)
                         : m_loadingNames               ? QStringLiteral("正在读取原件名称")
                                                        : QStringLiteral("原件名称未取得");
    QWidget *retry = nullptr;
    if (!m_loadingNames && !m_known.contains(id)) {
      auto *button = projectTextButton(QStringLiteral("重试名称"), QStringLiteral("asset-file-retry-%1").arg(id));
      connect(button, &QPushButton::clicked, this, [this] { async::runDetached(lcAssetEditor, loadNames()); });
      retry = button;
    }
    auto *row = new ProjectMaterialRow(name, QStringLiteral("asset-file-%1").arg(id), retry);
    connect(row, &QPushButton::clicked, this, [this, id] {
      if (!m_inputs.openMaterial) return;
      // A file can be opened even before its details are known: a placeholder carries its id and
      // the best name at hand.
      const archive::ArchiveMaterial material =
          m_known.contains(id) ? m_known.value(id)
                               : placeholderMaterial(id, m_materialNames.value(id, QStringLiteral("原件名称未取得")));
      async::runDetached(lcAssetEditor, m_inputs.openMaterial(material));
    });
    files->contentLayout()->addWidget(row);
  }
  m_column->addWidget(files);

  auto *more = new ProjectExpandable(QStringLiteral("更多设置"), QStringLiteral("asset-more"), &m_moreOpen, {}, m_body);
  business::EnterpriseObjectOptions parents;
  // Tells whether the stored parent is among the supplied objects. If not, the selector shows no
  // choice, but m_parentId is left alone, so save() still sends it until the user picks something
  // else.
  bool parentKnown = false;
  for (const Json &asset : m_inputs.assets) {
    const QString id = textAt(asset, "id");
    if (m_parentId && id == *m_parentId) parentKnown = true;
    const QString type = textAt(asset, "type");
    // Only systems and units can be parents, and an existing object is not offered as its own
    // parent.
    if ((type == u"system" || type == u"unit") && (isNew() || id != ownId())) parents.append({id, asset});
  }
  business::EnterpriseObjectSelect::ChangeCallback onParent;
  // Stays empty on a read-only page, so the selector gets no change handler there.
  if (m_inputs.canEdit) onParent = [this](const QString &id) {
    m_parentId = id;
    QMetaObject::invokeMethod(this, &EnterpriseAssetScreen::render, Qt::QueuedConnection);
  };
  auto *parent = new business::EnterpriseObjectSelect(QStringLiteral("所属系统或单元（选填）"),
                                                      parentKnown ? m_parentId : std::nullopt, m_inputs.assets, parents, onParent);
  parent->setObjectName(QStringLiteral("asset-parent"));
  more->contentLayout()->addWidget(parent);
  more->contentLayout()->addWidget(relationRow(QStringLiteral("关联治理系统"), QStringLiteral("system")));
  more->contentLayout()->addWidget(relationRow(QStringLiteral("服务生产工序"), QStringLiteral("process")));
  if (m_type == u"outlet") more->contentLayout()->addWidget(relationRow(QStringLiteral("关联排放口"), QStringLiteral("outlet")));
  QList<kit::AppDropdownItem> changes;
  for (const auto &[key, label] : assetChanges()) changes.append({key, label});
  auto *event = new kit::AppDropdownButtonFormField(changes, [this](const QVariant &value) {
    m_event = value.toString();
    // A date refusal may no longer apply under the new event, for example after switching to
    // "update", so it is dropped; save() checks again.
    if (m_refusal && m_refusal->first == u"date") m_refusal.reset();
    QMetaObject::invokeMethod(this, &EnterpriseAssetScreen::render, Qt::QueuedConnection);
  }, m_event);
  event->setObjectName(QStringLiteral("asset-event"));
  event->setDecoration({QStringLiteral("设备调整"), {}, {}});
  event->setExpanded(true);
  event->setEnabled(m_inputs.canEdit);
  more->contentLayout()->addWidget(event);
  if (!isNew() && m_event != u"update") addDateRow(more->contentLayout());
  m_column->addWidget(more);
  auto *error = projectErrorLine(QStringLiteral("asset-error"));
  error->setText(m_error.value_or(QString()));
  error->setVisible(m_error.has_value());
  m_column->addWidget(error);
  m_column->addStretch(1);
  refreshChrome();
}

// Fetches the details of linked files that are not yet in m_known. It returns early when there is
// nothing to ask, so calling it again is cheap. A failure is only logged: the affected rows then
// show that the name is missing, together with a retry button.
QCoro::Task<> EnterpriseAssetScreen::loadNames() {
  QList<qint64> ids;
  for (qint64 id : m_fileIds) {
    if (!m_known.contains(id) && !ids.contains(id)) ids.append(id);
  }
  if (ids.isEmpty() || !current() || !m_inputs.projectMaterials) co_return;
  const async::Guard life = m_life.guard();
  m_loadingNames = true;
  render();
  try {
    const QList<archive::ArchiveMaterial> materials = co_await m_inputs.projectMaterials(ids);
    // Both checks are needed after the wait: the page may be gone, or it may still exist while its
    // context has changed, in which case the answer is not stored.
    if (life && current()) {
      for (const archive::ArchiveMaterial &material : materials) {
        m_known.insert(material.fileId, material);
        m_materialNames.insert(material.fileId,
                               material.displayName.trimmed().isEmpty() ? material.originalName : material.displayName);
      }
    }
  } catch (const std::exception &error) {
    qCDebug(lcAssetEditor) << "Asset material metadata failed: " << error.what();
  }
  if (!life) co_return;
  // Reached after success and failure alike; otherwise the rows would go on saying that names are
  // being read and would offer no retry.
  m_loadingNames = false;
  render();
}

QCoro::Task<> EnterpriseAssetScreen::pickFiles() {
  if (!m_inputs.pickMaterials) co_return;
  const async::Guard life = m_life.guard();
  const std::optional<QList<archive::ArchiveMaterial>> picked = co_await m_inputs.pickMaterials();
  if (!life || !picked || !current()) co_return;
  // Picked files are added to the linked ones and do not replace them; one that is already linked
  // is not added twice, but its name and details are refreshed. A cancelled pick returned earlier
  // and changed nothing.
  for (const archive::ArchiveMaterial &material : *picked) {
    if (!m_fileIds.contains(material.fileId)) m_fileIds.append(material.fileId);
    m_materialNames.insert(material.fileId,
                           material.displayName.trimmed().isEmpty() ? material.originalName : material.displayName);
    m_known.insert(material.fileId, material);
  }
  render();
}

QCoro::Task<> EnterpriseAssetScreen::pickDate() {
  if (!m_inputs.canEdit) co_return;
  const async::Guard life = m_life.guard();
  const QDateTime now = m_inputs.clock ? m_inputs.clock->nowUtc() : QDateTime::currentDateTimeUtc();
  // "Today" is the UTC+8 calendar day, and it is also the last day offered. At 17:00 UTC on 30
  // April it is already 1 May there, so 1 May can be picked.
  const QDate today = time::todayUtc8(now);
  const std::optional<QDate> day =
      co_await kit::showDatePicker(this, m_occurredAt.value_or(today), QDate(1900, 1, 1), today);
  if (!life || !day) co_return;
  setOccurredAt(*day);
}

// Lets the user tick the objects linked under one kind. The ticks change a working copy; the real
// set is replaced only on OK and if the page is still current, so cancelling leaves the relations
// as they were.
QCoro::Task<> EnterpriseAssetScreen::chooseRelations(QString kind) {
  if (!m_inputs.canEdit) co_return;
  QList<Json> candidates;
  for (const Json &asset : m_inputs.assets) {
    if (textAt(asset, "type") == kind && (isNew() || textAt(asset, "id") != ownId())) candidates.append(asset);
  }
  const QString label = kind == u"outlet" ? QStringLiteral("关联排放口")
                        : kind == u"process" ? QStringLiteral("服务生产工序")
                                             : QStringLiteral("关联治理系统");
  // Shared, because the check box handlers and this coroutine use the same list. It starts from
  // the full set, and only a toggled box changes it: a linked id without a box here stays linked
  // after OK.
  auto working = std::make_shared<QStringList>(relationSet(kind));
  auto index = std::make_shared<records::EnterprisePickerIndex>(m_inputs.assets);
  auto *dialog = new kit::Dialog(this);
  dialog->setObjectName(QStringLiteral("asset-relation-dialog"));
  dialog->setTitle(label);
  auto *content = new QWidget;
  auto *contentLayout = new QVBoxLayout(content);
  contentLayout->setContentsMargins(0, 0, 0, 0);
  auto *list = new QWidget(content);
  auto *listLayout = new QVBoxLayout(list);
  listLayout->setContentsMargins(0, 0, 0, 0);
  QList<kit::CheckBox *> boxes;
  for (const Json &candidate : candidates) {
    const QString id = textAt(candidate, "id");
    QStringList parts;
    for (const QString &part : {index->title(candidate), index->subtitle(candidate)}) {
      if (!part.isEmpty()) parts.append(part);
    }
    auto *box = new kit::CheckBox(parts.join(QStringLiteral(" · ")), list);
    box->setObjectName(QStringLiteral("asset-relation-") + id);
    box->setChecked(working->contains(id));
    connect(box, &QCheckBox::toggled, dialog, [working, id](bool on) {
      if (on && !working->contains(id)) working->append(id);
      if (!on) working->removeAll(id);
    });
    listLayout->addWidget(box);
    boxes.append(box);
  }
  if (candidates.size() >= kSearchFrom) {
    auto matcher = std::make_shared<AssetRelationSearch>(*index, candidates);
    auto *search = new kit::AppInlineSearch(QStringLiteral("搜索名称或编号"), [matcher, boxes](const QString &query) {
      const QList<int> shown = matcher->matches(query);
      // Relies on boxes and matcher rows having the same order as `candidates`. Filtering only
      // hides boxes, so a ticked one that is filtered out stays ticked and is kept on OK.
      for (int i = 0; i < boxes.size(); ++i) boxes.at(i)->setVisible(shown.contains(i));
    }, content);
    search->setObjectName(QStringLiteral("asset-relation-search"));
    contentLayout->addWidget(search);
  }
  if (candidates.isEmpty()) contentLayout->addWidget(projectNote(QStringLiteral("暂无可关联对象"), QStringLiteral("asset-relation-empty")));
  auto *scroll = new QScrollArea(content);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(list);
  scroll->setMinimumWidth(kit::tokens::kAssetEditorScrollMinWidth);
  scroll->setMinimumHeight(
      qMin(kit::tokens::kAssetEditorScrollMinHeightCap, list->sizeHint().height() + kit::tokens::kScrollHintSlack));
  contentLayout->addWidget(scroll);
  dialog->setContent(content);
  dialog->addAction(kit::texts::cancel(), QStringLiteral("asset-relation-cancel"), QDialog::Rejected);
  dialog->addAction(kit::texts::ok(), QStringLiteral("asset-relation-ok"), QDialog::Accepted, QStringLiteral("filled"));
  const async::Guard life = m_life.guard();
  const int code = co_await kit::DialogHost::exec(dialog);
  if (!life || code != QDialog::Accepted || !current()) co_return;
  relationSet(kind) = *working;
  render();
}

// Checks run in the order name, date, note and stop at the first problem: with both name and note
// blank, only the name is refused. Texts are judged after trimming, so blanks alone count as
// empty.
QCoro::Task<> EnterpriseAssetScreen::save() {
  if (m_saving || !m_inputs.canEdit || !current()) co_return;
  std::optional<QString> problem;
  QString field;
  if (m_name->text().trimmed().isEmpty()) {
    problem = QStringLiteral("请填写名称");
    field = QStringLiteral("name");
  } else if (m_event != u"update" && !m_occurredAt) {
    problem = QStringLiteral("请选择实际发生日期");
    field = QStringLiteral("date");
  } else if (!isNew() && m_note->toPlainText().trimmed().isEmpty()) {
    problem = QStringLiteral("请填写本次修改说明");
    field = QStringLiteral("note");
  }
  if (problem) {
    m_refusal = {field, *problem};
    m_error.reset();
    // The date of an existing object sits in "更多设置", which opens to show it.
    if (field == u"date" && !isNew()) m_moreOpen = true;
    render();
    kit::revealFirstFieldError(m_body);
    co_return;
  }
  const async::Guard life = m_life.guard();
  // Set before the first wait, so a second click or shortcut returns at the top instead of sending
  // another request. Each path that keeps the page must reset it.
  m_saving = true;
  m_refusal.reset();
  m_error.reset();
  render();
  Json payload = Json::object();
  if (m_inputs.asset) {
    const Json *id = json::find(*m_inputs.asset, "id");
    payload["id"] = id ? *id : Json();
    const Json *revision = json::find(*m_inputs.asset, "revision");
    // The revision the page was opened with goes along as the expected one, or null when the
    // record has none. Like the id, it is passed on as the record held it, without conversion to
    // text.
    payload["expectedRevision"] = revision ? *revision : Json();
  }
  payload["type"] = json::str(m_type);
  payload["name"] = json::str(m_name->text().trimmed());
  payload["code"] = json::str(m_code->text().trimmed());
  payload["location"] = json::str(m_location->text().trimmed());
  payload["eventType"] = json::str(m_event);
  // The picked day is a UTC+8 business day, sent as its midnight there.
  payload["occurredAt"] = m_event != u"update" && m_occurredAt ? json::str(time::toIsoUtc(time::fromUtc8(*m_occurredAt))) : Json();
  payload["reason"] = json::str(isNew() ? QString() : m_note->toPlainText().trimmed());
  payload["parentId"] = json::str(m_parentId.value_or(QString()));
  payload["outletIds"] = textList(m_outlets);
  payload["systemIds"] = textList(m_systems);
  payload["processIds"] = textList(m_processes);
  Json files = Json::array();
  for (qint64 id : m_fileIds) files.push_back(id);
  payload["fileIds"] = files;
  payload["requestId"] = json::str(m_requestId);
  try {
    const Json reply = co_await m_inputs.service->saveAsset(payload);
    if (!life) co_return;
    // The reply closes this request, so the next save from this page must carry a new id. The
    // catch branches leave the id alone, and a retry after an error repeats it.
    m_requestId = uuid::uuidV4();
    if (current()) {
      m_saving = false;
      // The guard is told that nothing is being saved or unsaved before the page is popped. The
      // coroutine then returns at once, without using the page's members again.
      m_guard->setSaving(false);
      m_guard->setDirty(false);
      business::popBusinessPage(this, QString::fromUtf8(json::dumpCompact(reply)));
      co_return;
    }
  } catch (const work::EnterpriseWorkException &error) {
    if (!life) co_return;
    // The service's own message is shown as it is; other exceptions get a general text saying that
    // the input is kept.
    m_error = error.message();
  } catch (const std::exception &) {
    if (!life) co_return;
    m_error = QStringLiteral("未能保存，填写内容仍保留，请重试。");
  }
  // Reached after an error, or after a reply that arrived when the page was no longer current. The
  // button is usable again, and render() shows the error or the changed-context notice.
  m_saving = false;
  render();
}

}  // namespace veltro::projects
