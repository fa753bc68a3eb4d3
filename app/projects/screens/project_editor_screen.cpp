/*
 * Builds the page on which a project is created or edited and sends it to the service as one save
 * request. The constructor copies the record into members and text fields, takes a snapshot with
 * draft() and starts loadNames(). Later changes go into those members; render() makes the variable
 * rows again from them, while refreshChrome() updates only visibility, dirty state, error line and
 * save button. Methods that await take a guard of m_life first and stop when the page is gone.
 * save() checks the form, sends fields() and leaves the page with the reply.
 */
#include "projects/screens/project_editor_screen.h"

#include "foundation/async/guarded.h"
#include "foundation/crypto/uuid.h"
#include "foundation/text/date_time.h"
#include "projects/models/project_rows.h"
#include "records/models/enterprise_business_rows.h"
#include "account/providers/auth_provider.h"
#include "work/services/enterprise_work_exception.h"
#include "work/services/enterprise_work_service.h"
#include "business/widgets/business_detail_surface.h"
#include "business/widgets/business_draft_guard.h"
#include "kit/retry_row.h"
#include "kit/app_dropdown.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/chip.h"
#include "kit/date_pickers.h"
#include "kit/dialog.h"
#include "kit/dialog_host.h"
#include "kit/flow_layout.h"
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
#include <QScrollArea>
#include <QPointer>
#include <QTimer>
#include <QScopeGuard>
#include <QScrollBar>
#include <QApplication>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include "foundation/text/shared_texts.h"

Q_LOGGING_CATEGORY(lcProjectEditor, "veltro.projects.editor")

namespace veltro::projects {

namespace {

// An invalid surface colour counts as light. The constructor puts the business theme only on a
// light page and leaves a dark one as it is.
bool isDarkTheme() {
  const QColor surface = kit::Theme::current().colors().surface;
  return surface.isValid() && surface.lightnessF() < 0.5;
}

QList<kit::AppDropdownItem> dropdownItems(const ChoiceTable &table) {
  QList<kit::AppDropdownItem> items;
  for (const auto &[key, label] : table) items.append({key, label});
  return items;
}

// Builds a dropdown that reports its choice as the key's text. An empty value that the table does
// not list leaves the field without a choice. No parent is given here, so the layout that takes
// the field has to take it into its widget tree.
kit::AppDropdownButtonFormField *selector(const ChoiceTable &table, const QString &value, const QString &label,
                                          const QString &key, std::function<void(const QString &)> onChosen) {
  // A stored value this client does not know stays chosen under its own text, so the field
  // does not look empty and saving keeps what the service sent.
  QList<kit::AppDropdownItem> items = dropdownItems(table);
  const bool unknown = !value.isEmpty() && !hasChoice(table, value);
  if (unknown) items.append({value, value});
  auto *field = new kit::AppDropdownButtonFormField(
      items, [onChosen = std::move(onChosen)](const QVariant &chosen) { onChosen(chosen.toString()); },
      hasChoice(table, value) || unknown ? QVariant(value) : QVariant());
  field->setObjectName(key);
  field->setDecoration({label, {}, {}});
  field->setExpanded(true);
  return field;
}

// A stored date read in UTC+8 (a text without a zone is UTC+8 wall time).
std::optional<QDateTime> storedDate(const Json &record, std::string_view key) {
  const QString text = textAt(record, key);
  if (text.isEmpty()) return std::nullopt;
  return time::parseIsoUtc8(text);
}

// A missing date becomes JSON null, not an empty text, in the draft, the local copy and the
// request alike.
Json dateJson(const std::optional<QDateTime> &value) { return value ? json::str(time::toIsoUtc(*value)) : Json(); }

QString shownDay(const std::optional<QDateTime> &value) {
  if (!value) return QStringLiteral("未记录");
  return records::enterpriseDatePart(records::enterpriseDate(value->toUTC()));
}

// The first position of a repeated id is kept: adding 7, 9 and 7 gives 7, 9.
void appendUnique(QList<qint64> &ids, qint64 id) {
  if (!ids.contains(id)) ids.append(id);
}

QPlainTextEdit *multiline(const QString &text, const QString &key, int minLines, int maxLines, QWidget *parent) {
  auto *edit = new QPlainTextEdit(text, parent);
  edit->setObjectName(key);
  // Tab moves on to the next field here instead of typing a tab character into the text.
  edit->setTabChangesFocus(true);
  fitTextLines(edit, minLines, maxLines);
  return edit;
}

}  // namespace

// The order of the steps matters: members are filled from the record first, then the text fields,
// and only then is the snapshot taken, because draft() reads both. A new project starts from an
// empty object, which leaves stage at "unconfirmed" and registration status at "unknown".
EnterpriseProjectEditor::EnterpriseProjectEditor(ProjectEditorInputs inputs, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs)) {
  setObjectName(QStringLiteral("project-editor"));
  if (!isDarkTheme()) kit::applyThemeTo(this, shell::workBusinessTheme(kit::Theme::current()));
  const Json record = m_inputs.project.value_or(Json::object());
  const bool editing = m_inputs.project.has_value();
  m_stage = textAt(record, "stage");
  if (m_stage.isEmpty()) m_stage = QStringLiteral("unconfirmed");
  m_status = textAt(record, "registrationStatus");
  if (m_status.isEmpty()) m_status = QStringLiteral("unknown");
  m_certificateId = recordCertificate();
  m_filingAt = storedDate(record, "filingAt");
  m_constructionAt = storedDate(record, "constructionAt");
  for (qint64 id : fileIdsOf(json::find(record, "stageEvidenceFileIds"))) appendUnique(m_stageFiles, id);
  if (const Json *applicable = json::find(record, "applicableProjectIds"); applicable && applicable->is_array()) {
    for (const Json &id : *applicable) {
      // Ids are kept as text because the chips in render() compare them with the text of each
      // project's id.
      const QString text = json::textOf(id);
      if (!m_applicable.contains(text)) m_applicable.append(text);
    }
  }
  m_events = mapRows(json::find(record, "procedureEvents"));
  // One id for the whole visit to the page. Only a restored local copy or a successful save
  // replaces it.
  m_requestId = uuid::uuidV4();

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto *bar = new shell::VeltroAppBar(this);
  bar->setTitle(editing ? QStringLiteral("项目资料") : QStringLiteral("新建项目"));
  layout->addWidget(bar);
  // Takes the same place as m_scroll below: refreshChrome() shows exactly one of the two,
  // depending on current().
  m_notCurrent = new QLabel(QStringLiteral("单位或身份已变化，请返回重新进入"), this);
  m_notCurrent->setObjectName(QStringLiteral("project-not-current"));
  m_notCurrent->setAlignment(Qt::AlignCenter);
  m_notCurrent->setWordWrap(true);
  layout->addWidget(m_notCurrent, 1);

  m_scroll = new QScrollArea(this);
  m_scroll->setWidgetResizable(true);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto *body = new QWidget;
  body->setObjectName(QStringLiteral("project-editor-body"));
  auto *column = new QVBoxLayout(body);
  column->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace16, kit::tokens::kSpace24,
                             kit::tokens::kSpace24);
  column->setSpacing(kit::tokens::kSpace12);
  m_scroll->setWidget(body);
  layout->addWidget(m_scroll, 1);

  m_name = new kit::FormField(QStringLiteral("project-name"), QStringLiteral("项目名称 *"), {}, body);
  m_name->setText(textAt(record, "name"));
  column->addWidget(m_name);
  column->addWidget(new QLabel(QStringLiteral("备注"), body));
  m_description = multiline(textAt(record, "description"), QStringLiteral("project-description"), 2, 5, body);
  m_description->setAccessibleName(QStringLiteral("备注"));
  column->addWidget(m_description);
  m_certificateBox = new QWidget(body);
  new QVBoxLayout(m_certificateBox);
  m_certificateBox->layout()->setContentsMargins(0, 0, 0, 0);
  column->addWidget(m_certificateBox);
  // The reason field exists only when the stored record already has a certificate. Otherwise
  // m_reason stays null, so every use of it has to check for that.
  if (recordCertificate()) {
    m_reason = new kit::FormField(QStringLiteral("project-reason"), QStringLiteral("绑定变更说明"), {}, body);
    column->addWidget(m_reason);
  }
  // These boxes stay for the life of the page while render() empties and refills them. Each needs
  // a QVBoxLayout from the start, since render() casts the layout without checking; the same holds
  // for m_certificateBox and m_stageBox. The order in this list is the order on the page.
  for (QWidget **box : {&m_materialsBox, &m_eventsBox, &m_namesBox}) {
    *box = new QWidget(body);
    new QVBoxLayout(*box);
    (*box)->layout()->setContentsMargins(0, 0, 0, 0);
    (*box)->layout()->setSpacing(kit::tokens::kSpace4);
    column->addWidget(*box);
  }
  auto *scope = new ProjectExpandable(QStringLiteral("项目阶段与适用范围"), QStringLiteral("project-scope"), &m_scopeOpen, {}, body);
  m_location = new kit::FormField(QStringLiteral("project-location"), QStringLiteral("项目实际地点"), {}, scope->content());
  m_location->setText(textAt(record, "location"));
  scope->contentLayout()->addWidget(m_location);
  m_stageBox = new QWidget(scope->content());
  new QVBoxLayout(m_stageBox);
  m_stageBox->layout()->setContentsMargins(0, 0, 0, 0);
  m_stageBox->layout()->setSpacing(kit::tokens::kSpace8);
  scope->contentLayout()->addWidget(m_stageBox);
  column->addWidget(scope);
  column->addStretch(1);

  // Lies outside the scroll area, so the error and the save button stay in view at any scroll
  // position. The bar also remains when the page is no longer current; save() then returns at
  // once.
  auto *bottom = new QWidget(this);
  bottom->setObjectName(QStringLiteral("project-bottom-bar"));
  auto *bottomLayout = new QVBoxLayout(bottom);
  bottomLayout->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace8, kit::tokens::kSpace24,
                                   kit::tokens::kSpace12);
  m_errorLine = projectErrorLine(QStringLiteral("project-error"));
  bottomLayout->addWidget(m_errorLine);
  m_save = new kit::Button(QStringLiteral("保存项目"), kit::ButtonVariant::Filled, bottom);
  m_save->setObjectName(QStringLiteral("project-save"));
  m_save->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(m_save, &QPushButton::clicked, this, [this] { async::runDetached(lcProjectEditor, save()); });
  bottomLayout->addWidget(m_save);
  layout->addWidget(bottom);

  auto *shortcut = new QShortcut(QKeySequence::Save, this);
  // Ctrl+S works while the focus is on this page or a widget inside it, and not elsewhere in the
  // window.
  shortcut->setContext(Qt::WidgetWithChildrenShortcut);
  connect(shortcut, &QShortcut::activated, this, [this] {
    // Going through the button means that a running save, which disables it, blocks the shortcut
    // as well.
    if (m_save->isEnabled()) m_save->click();
  });

  for (kit::FormField *field : {m_name, m_reason, m_location}) {
    // m_reason is null when the record has no certificate, hence the check.
    if (field) connect(field->input(), &QLineEdit::textChanged, this, &EnterpriseProjectEditor::refreshChrome);
  }
  connect(m_description, &QPlainTextEdit::textChanged, this, &EnterpriseProjectEditor::refreshChrome);

  m_guard = new business::BusinessDraftGuard(this);
  // Taken before the local copy is registered, so restored values count as changes against the
  // stored record and not as the starting point.
  m_initialDraft = draft();
  // render() and refreshChrome() do nothing before this is set. It has to come before
  // setLocalCopy(), whose restore callback calls both.
  m_built = true;
  // What is typed stays on this computer until the service confirms it.
  const QString projectId = m_inputs.project ? textAt(*m_inputs.project, "id") : QString();
  // A project with id 42 uses the key "project:42"; a project that has no id yet uses
  // "project:new".
  m_guard->setLocalCopy({QStringLiteral("project:") + (projectId.isEmpty() ? QStringLiteral("new") : projectId),
                         [this] { return localCopy(); }, [this](const Json &copy) { restoreLocalCopy(copy); },
                         [this] { return current(); }});
  if (m_inputs.identityNotifier) {
    // A change of identity only swaps the form for the notice. The entered values stay in place
    // and show again if the page becomes current once more.
    connect(m_inputs.identityNotifier, &account::AuthProvider::changed, this, &EnterpriseProjectEditor::refreshChrome);
  }
  render();
  async::runDetached(lcProjectEditor, loadNames());
}

// Moving m_life on makes the guards taken earlier false, so a coroutine that resumes later leaves
// before it touches a member.
EnterpriseProjectEditor::~EnterpriseProjectEditor() { m_life.next(); }

// Without an isCurrent callback the page counts as not current: the form stays hidden and save()
// does nothing.
bool EnterpriseProjectEditor::current() const { return m_inputs.isCurrent && m_inputs.isCurrent(); }

// The certificate bound in the stored record, as opposed to m_certificateId, which holds the
// present choice. The two are compared to tell whether the binding changes. A missing, unreadable,
// zero or negative id counts as no certificate.
std::optional<qint64> EnterpriseProjectEditor::recordCertificate() const {
  if (!m_inputs.project) return std::nullopt;
  const Json *value = json::find(*m_inputs.project, "certificateFileId");
  const std::optional<qint64> id = value ? fileIdOf(*value) : std::nullopt;
  if (id && *id > 0) return id;
  return std::nullopt;
}

QList<qint64> EnterpriseProjectEditor::recordProcedureFiles() const {
  return m_inputs.project ? fileIdsOf(json::find(*m_inputs.project, "procedureFileIds")) : QList<qint64>();
}

// Writes what the user can change into one text, in a fixed order, only to be compared with
// m_initialDraft. Undoing an edit by hand therefore makes the page clean again. A new editable
// value has to be added here, or changing it would not mark the page as dirty. Request id, error
// and loaded names are left out because they are not edits.
QString EnterpriseProjectEditor::draft() const {
  Json stageFiles = Json::array();
  for (qint64 id : m_stageFiles) stageFiles.push_back(id);
  Json applicable = Json::array();
  for (const QString &id : m_applicable) applicable.push_back(json::str(id));
  Json picked = Json::array();
  for (const archive::ArchiveMaterial &material : m_picked) picked.push_back(material.fileId);
  Json events = Json::array();
  for (const Json &event : m_events) events.push_back(event);
  const Json value = Json::array({json::str(m_name ? m_name->text() : QString()),
                                  json::str(m_description ? m_description->toPlainText() : QString()),
                                  json::str(m_reason ? m_reason->text() : QString()),
                                  json::str(m_location ? m_location->text() : QString()), json::str(m_stage),
                                  json::str(m_status), m_certificateId ? Json(*m_certificateId) : Json(),
                                  dateJson(m_filingAt), dateJson(m_constructionAt), stageFiles, applicable, picked, events});
  return json::dumpCompactText(value);
}

bool EnterpriseProjectEditor::isDirty() const { return draft() != m_initialDraft; }

// Keeps texts, choices, dates and the request id. Certificate, picked files, stage evidence,
// applicable projects and procedure events are not in the copy, so a restore leaves those as the
// record gave them.
Json EnterpriseProjectEditor::localCopy() const {
  return Json{{"name", json::str(m_name ? m_name->text() : QString())},
              {"description", json::str(m_description ? m_description->toPlainText() : QString())},
              {"reason", json::str(m_reason ? m_reason->text() : QString())},
              {"location", json::str(m_location ? m_location->text() : QString())},
              {"stage", json::str(m_stage)},
              {"status", json::str(m_status)},
              {"filingAt", dateJson(m_filingAt)},
              {"constructionAt", dateJson(m_constructionAt)},
              // A save whose reply was lost before a crash is the same request after the restart.
              {"requestId", json::str(m_requestId)}};
}

// Takes over only what the copy really holds: a missing key or a value that is not a string
// changes nothing, so a null date leaves the record's date. An empty text does replace a text
// field, since the user may have cleared it, but an empty stage, status or request id is ignored.
void EnterpriseProjectEditor::restoreLocalCopy(const Json &copy) {
  const auto text = [&copy](const char *key) -> std::optional<QString> {
    const Json *value = json::find(copy, key);
    if (!value || !value->is_string()) return std::nullopt;
    return json::qstr(value->get<std::string>());
  };
  // Setting a text runs refreshChrome() through textChanged while later values are still the old
  // ones; the calls at the end of this method bring the state right.
  if (const auto value = text("name"); value && m_name) m_name->input()->setText(*value);
  if (const auto value = text("description"); value && m_description) m_description->setPlainText(*value);
  if (const auto value = text("reason"); value && m_reason) m_reason->input()->setText(*value);
  if (const auto value = text("location"); value && m_location) m_location->input()->setText(*value);
  if (const auto value = text("stage"); value && !value->isEmpty()) m_stage = *value;
  if (const auto value = text("status"); value && !value->isEmpty()) m_status = *value;
  if (const auto value = text("requestId"); value && !value->isEmpty()) m_requestId = *value;
  const auto day = [&text](const char *key) -> std::optional<QDateTime> {
    const std::optional<QString> value = text(key);
    if (!value) return std::nullopt;
    // Reads back what dateJson() wrote. A text that does not parse leaves the present date alone.
    const QDateTime parsed = QDateTime::fromString(*value, Qt::ISODateWithMs);
    if (!parsed.isValid()) return std::nullopt;
    return parsed;
  };
  if (const auto value = day("filingAt")) m_filingAt = value;
  if (const auto value = day("constructionAt")) m_constructionAt = value;
  render();
  refreshChrome();
}

// Looks among the files picked on this page first, then among the loaded ones. The placeholder
// gives a row something to show for any other id and tells a read in progress from one that has
// ended without a name.
archive::ArchiveMaterial EnterpriseProjectEditor::file(qint64 id) const {
  for (const archive::ArchiveMaterial &material : m_picked) {
    if (material.fileId == id) return material;
  }
  if (m_known.contains(id)) return m_known.value(id);
  return placeholderMaterial(id, m_loadingNames ? QStringLiteral("正在读取原件名称") : QStringLiteral("原件名称未取得"));
}

// Brings everything that depends on state up to date without making rows again. That is why it can
// run on each keystroke, where render() would replace widgets and move the focus.
void EnterpriseProjectEditor::refreshChrome() {
  if (!m_built) return;
  const bool isCurrentNow = current();
  m_notCurrent->setVisible(!isCurrentNow);
  m_scroll->setVisible(isCurrentNow);
  m_guard->setDirty(isDirty());
  m_guard->setSaving(m_saving);
  m_errorLine->setText(m_error.value_or(QString()));
  m_errorLine->setVisible(m_error.has_value());
  m_save->setEnabled(!m_saving);
  m_save->setText(m_saving ? kit::texts::saving()
                           : (m_certificateId ? QStringLiteral("保存并绑定备案证") : QStringLiteral("保存项目")));
}

// Empties a box but keeps its layout. The widgets are deleted later, from the event loop, because
// the call may come from one of them: the remove button of a material calls render() inside its
// own clicked signal, and deleting it at once would destroy the sender while it is still emitting.
void EnterpriseProjectEditor::clearBox(QWidget *box) {
  while (QLayoutItem *item = box->layout()->takeAt(0)) {
    if (QWidget *widget = item->widget()) {
      widget->hide();
      widget->setParent(nullptr);  // out of the page at once: lookups by name see only live rows
      widget->deleteLater();
    }
    // takeAt() hands over the layout item, which does not own its widget, so both need their own
    // deletion.
    delete item;
  }
}

QWidget *EnterpriseProjectEditor::materialRow(qint64 id, const QString &key, QWidget *trailing) {
  const archive::ArchiveMaterial material = file(id);
  auto *row = new ProjectMaterialRow(materialRowName(material), key, trailing);
  // The row keeps a copy of the material as it was when the row was made. Names that arrive later
  // reach it because loadNames() ends with render().
  connect(row, &QPushButton::clicked, this, [this, material] {
    if (m_inputs.openMaterial) async::runDetached(lcProjectEditor, m_inputs.openMaterial(material));
  });
  return row;
}

// Makes the certificate, material, procedure, name error and stage rows again from the members.
// Code that changes one of those members calls this afterwards. The text fields of the page are
// not rebuilt, so typed text and cursor survive.
void EnterpriseProjectEditor::render() {
  if (!m_built) return;
  // The rows are made again: the focus would fall to "项目名称" and scroll the page to its top, so
  // it waits on the scroll area and returns to the row of the same name.
  QWidget *focused = QApplication::focusWidget();
  // A focus outside this page is left alone: the name stays empty and nothing is moved below.
  const QString refocus = focused && isAncestorOf(focused) ? focused->objectName() : QString();
  // The new rows show only from the event loop; until then the body keeps its height, so that the
  // scroll position is not cut back to the top in between.
  const int scrolled = m_scroll->verticalScrollBar()->value();
  QWidget *body = m_scroll->widget();
  static const char kHeldFrom[] = "veltroHeldMinimumHeight";
  // Only the first of several renders before the timer runs may store the original minimum. With a
  // minimum of 0 and a body 900 high, the first render stores 0 and holds 900; a second one finds
  // the property set and leaves it, so the timer puts back 0 and not 900.
  if (!body->property(kHeldFrom).isValid()) body->setProperty(kHeldFrom, body->minimumHeight());
  body->setMinimumHeight(std::max(body->minimumHeight(), body->height()));
  if (!refocus.isEmpty()) m_scroll->setFocus(Qt::OtherFocusReason);
  // Posted after the new rows' own showing, so they are there to take the focus back.
  const auto restore = qScopeGuard([this, body, refocus, scrolled] {
    // The scope guard runs this when render() returns, after the new rows are in their layouts.
    m_scroll->verticalScrollBar()->setValue(scrolled);
    // The body is the timer's context object, so the call is dropped if the page is destroyed
    // first.
    QTimer::singleShot(0, body, [this, body, refocus] {
      const QVariant heldFrom = body->property(kHeldFrom);
      // When several renders queued a timer, the first one restores the height and clears the
      // property. The later ones find nothing to restore and only look at the focus.
      if (heldFrom.isValid()) {
        body->setMinimumHeight(heldFrom.toInt());
        body->setProperty(kHeldFrom, QVariant());
      }
      // If the focus has left the scroll area in the meantime, the user or other code moved it,
      // and it is not pulled back.
      if (refocus.isEmpty() || QApplication::focusWidget() != m_scroll) return;
      // A row can be missing or hidden after the rebuild, for example a material that was just
      // removed; the focus then stays on the scroll area.
      if (QWidget *again = findChild<QWidget *>(refocus); again && again->isVisibleTo(this)) again->setFocus(Qt::OtherFocusReason);
    });
  });
  const QColor ink = palette().color(QPalette::WindowText);
  // Certificate.
  clearBox(m_certificateBox);
  auto *certificateLayout = static_cast<QVBoxLayout *>(m_certificateBox->layout());
  auto *pickCertificate = projectTextButton(
      m_certificateId ? QStringLiteral("更换备案证") : QStringLiteral("选择已有备案证"), QStringLiteral("project-certificate-pick"),
      kit::lineIcon(m_certificateId ? kit::Icon::Swap : kit::Icon::Attach, ink, 18));
  pickCertificate->setEnabled(!m_saving);
  connect(pickCertificate, &QPushButton::clicked, this, [this] { async::runDetached(lcProjectEditor, pick(true)); });
  certificateLayout->addWidget(projectHeading(QStringLiteral("备案证"), pickCertificate));
  // The status is asked for only while no certificate is chosen. With one chosen the selector is
  // absent, but m_status keeps its value and is still sent.
  if (!m_certificateId) {
    certificateLayout->addWidget(selector(certificateStatuses(), m_status, QStringLiteral("备案证现状"),
                                          QStringLiteral("project-certificate-status"), [this](const QString &key) {
                                            // refreshChrome() is enough, because no other row
                                            // depends on the status, and it does not replace the
                                            // dropdown during its own callback.
                                            m_status = key;
                                            refreshChrome();
                                          }));
  } else {
    certificateLayout->addWidget(materialRow(*m_certificateId, QStringLiteral("project-certificate-row")));
    // With certificate 12 in the record, 12 still chosen reads as bound, while 15 chosen in its
    // place reads as bound after saving.
    certificateLayout->addWidget(projectNote(m_certificateId == recordCertificate() ? QStringLiteral("已绑定") : QStringLiteral("保存后绑定"),
                                             QStringLiteral("project-certificate-note")));
  }

  // Materials.
  clearBox(m_materialsBox);
  auto *materialsLayout = static_cast<QVBoxLayout *>(m_materialsBox->layout());
  auto *add = projectTextButton(kit::texts::add(), QStringLiteral("project-materials-add"),
                                kit::lineIcon(kit::Icon::Add, ink, 18));
  add->setEnabled(!m_saving);
  connect(add, &QPushButton::clicked, this, [this] { async::runDetached(lcProjectEditor, pick(false)); });
  materialsLayout->addWidget(projectHeading(QStringLiteral("已有资料"), add));
  int shown = 0;
  // Files already in the record come first and get no remove button; only picks made on this page
  // can be taken back.
  for (qint64 id : recordProcedureFiles()) {
    materialsLayout->addWidget(materialRow(id, QStringLiteral("project-material-%1").arg(id)));
    ++shown;
  }
  for (const archive::ArchiveMaterial &material : m_picked) {
    // A certificate picked here is in m_picked too, but it already has its own row above.
    if (m_certificateId && material.fileId == *m_certificateId) continue;
    auto *remove = new QToolButton;
    remove->setObjectName(QStringLiteral("project-material-remove-%1").arg(material.fileId));
    remove->setToolTip(QStringLiteral("取消本次选择"));
    remove->setAccessibleName(QStringLiteral("取消本次选择"));
    remove->setIcon(kit::lineIcon(kit::Icon::Close, ink, 18));
    remove->setAutoRaise(true);
    remove->setEnabled(!m_saving);
    // The id is copied because the handler outlives the loop variable and the list it refers to
    // may change.
    const qint64 id = material.fileId;
    connect(remove, &QToolButton::clicked, this, [this, id] {
      m_picked.erase(std::remove_if(m_picked.begin(), m_picked.end(), [id](const auto &m) { return m.fileId == id; }), m_picked.end());
      render();
    });
    materialsLayout->addWidget(materialRow(material.fileId, QStringLiteral("project-material-%1").arg(material.fileId), remove));
    ++shown;
  }
  if (shown == 0) materialsLayout->addWidget(projectNote(QStringLiteral("暂无资料"), QStringLiteral("project-materials-empty")));

  // Procedure events.
  clearBox(m_eventsBox);
  auto *eventsLayout = static_cast<QVBoxLayout *>(m_eventsBox->layout());
  auto *addEvent = projectTextButton(QStringLiteral("添加手续"), QStringLiteral("project-events-add"), kit::lineIcon(kit::Icon::Add, ink, 18));
  addEvent->setEnabled(!m_saving);
  connect(addEvent, &QPushButton::clicked, this, [this] { async::runDetached(lcProjectEditor, editProcedure(-1)); });
  eventsLayout->addWidget(projectHeading(QStringLiteral("手续进程"), addEvent));
  for (int index = 0; index < m_events.size(); ++index) {
    const Json &event = m_events.at(index);
    const QString at = textAt(event, "occurredAt");
    auto *edit = new QLabel;
    edit->setPixmap(kit::lineIcon(kit::Icon::Edit, ink, 18).pixmap(18, 18));
    auto *row = new ProjectMaterialRow(textAt(event, "title") + QLatin1Char('\n') + (at.isEmpty() ? QStringLiteral("日期未记载") : at),
                                       QStringLiteral("project-event-%1").arg(index), edit);
    row->setEnabled(!m_saving);
    // The index stays valid: events are only appended or replaced in place on this page, and the
    // rows are made again after each change.
    connect(row, &QPushButton::clicked, this, [this, index] { async::runDetached(lcProjectEditor, editProcedure(index)); });
    eventsLayout->addWidget(row);
  }

  // Names.
  clearBox(m_namesBox);
  // The row is there only while an error is held. loadNames() clears the error before it reads, so
  // a retry takes the row away until a new failure.
  if (m_namesError) {
    auto *row = new kit::RetryRow(QStringLiteral("project-names-error-row"));
    row->setTextObjectName(QStringLiteral("project-names-error"));
    row->retryButton()->setObjectName(QStringLiteral("project-names-retry"));
    row->retryButton()->setEnabled(!m_loadingNames);
    connect(row, &kit::RetryRow::retryRequested, this, [this] { async::runDetached(lcProjectEditor, loadNames()); });
    row->showError(*m_namesError);
    m_namesBox->layout()->addWidget(row);
  }

  // Stage and scope.
  clearBox(m_stageBox);
  auto *stageLayout = static_cast<QVBoxLayout *>(m_stageBox->layout());
  stageLayout->addWidget(selector(projectStages(), m_stage, QStringLiteral("项目阶段"), QStringLiteral("project-stage"),
                                  [this](const QString &key) {
                                    m_stage = key;
                                    refreshChrome();
                                  }));
  // One pass for each date, the filing date first. The flag is captured so that pickDate() knows
  // which member to set.
  for (const bool filing : {true, false}) {
    auto *row = new ProjectDateRow(filing ? QStringLiteral("备案日期") : QStringLiteral("建设日期"),
                                   shownDay(filing ? m_filingAt : m_constructionAt),
                                   filing ? QStringLiteral("project-filing-date") : QStringLiteral("project-construction-date"));
    row->setEnabled(!m_saving);
    connect(row, &QPushButton::clicked, this, [this, filing] { async::runDetached(lcProjectEditor, pickDate(filing)); });
    stageLayout->addWidget(row);
  }
  auto *addEvidence = projectTextButton(QStringLiteral("添加依据"), QStringLiteral("project-stage-add"), kit::lineIcon(kit::Icon::Add, ink, 18));
  addEvidence->setEnabled(!m_saving);
  connect(addEvidence, &QPushButton::clicked, this, [this] { async::runDetached(lcProjectEditor, addStageEvidence()); });
  stageLayout->addWidget(projectHeading(QStringLiteral("阶段依据"), addEvidence));
  for (qint64 id : m_stageFiles) stageLayout->addWidget(materialRow(id, QStringLiteral("project-stage-file-%1").arg(id)));
  const QString ownId = m_inputs.project ? textAt(*m_inputs.project, "id") : QString();
  // These pointers lead into m_inputs.projects and are used only during this call; the chip
  // handlers copy the id instead.
  QList<const Json *> others;
  for (const Json &project : m_inputs.projects) {
    // A project cannot apply to itself, so its own id is left out. For a new project the whole
    // list is offered.
    if (!m_inputs.project || textAt(project, "id") != ownId) others.append(&project);
  }
  if (!others.isEmpty()) {
    stageLayout->addWidget(projectNote(QStringLiteral("同时适用的项目")));
    auto *chips = new QWidget;
    auto *flow = new kit::FlowLayout(chips, 8, 8);
    for (const Json *project : others) {
      const QString id = textAt(*project, "id");
      auto *chip = new kit::Chip(kit::Chip::Kind::Filter, textAt(*project, "name"), chips);
      chip->setObjectName(QStringLiteral("project-applicable-%1").arg(id));
      chip->setSelected(m_applicable.contains(id));
      connect(chip, &kit::Chip::toggled, this, [this, id](bool on) {
        // The check keeps an id from entering twice if the chip reports the same state again.
        if (on && !m_applicable.contains(id)) m_applicable.append(id);
        if (!on) m_applicable.removeAll(id);
        refreshChrome();
      });
      flow->addWidget(chip);
    }
    stageLayout->addWidget(chips);
  }
  // Closes each render, so a caller that changed m_error or m_saving need not call it separately.
  refreshChrome();
}

// Asks for the names of the certificate, the stage evidence and the recorded procedure files in
// one request, each id once. It does nothing when there are no ids or no loader. Files picked on
// this page are not asked for, as the picker has already supplied them.
QCoro::Task<> EnterpriseProjectEditor::loadNames() {
  QList<qint64> ids;
  if (m_certificateId) appendUnique(ids, *m_certificateId);
  for (qint64 id : m_stageFiles) appendUnique(ids, id);
  for (qint64 id : recordProcedureFiles()) appendUnique(ids, id);
  if (ids.isEmpty() || !m_inputs.projectMaterials) co_return;
  // Taken before the wait, because afterwards the page may be gone and no member may be read until
  // the guard has been checked.
  const async::Guard life = m_life.guard();
  m_loadingNames = true;
  m_namesError.reset();
  render();
  try {
    const QList<archive::ArchiveMaterial> materials = co_await m_inputs.projectMaterials(ids);
    if (life && current()) {
      // A partial answer is still used. If 3, 5 and 8 were asked for and only 3 and 8 come back,
      // those two rows get their names, 5 keeps its placeholder, and the error offers a retry.
      for (const archive::ArchiveMaterial &material : materials) m_known.insert(material.fileId, material);
      for (qint64 id : ids) {
        if (!m_known.contains(id)) {
          m_namesError = QStringLiteral("部分原件名称未取得");
          break;
        }
      }
    }
  } catch (const std::exception &) {
    if (life && current()) m_namesError = QStringLiteral("原件名称读取失败");
  }
  if (!life) co_return;
  // Also cleared when the page is no longer current. Otherwise the placeholders would go on saying
  // that names are being read, and the retry button would stay disabled.
  m_loadingNames = false;
  render();
}

// Serves both the certificate button and the button that adds materials. A result without files,
// or one that arrives after the identity changed, alters nothing and leaves an earlier error in
// place.
QCoro::Task<> EnterpriseProjectEditor::pick(bool certificate) {
  if (!m_inputs.pickMaterials) co_return;
  const async::Guard life = m_life.guard();
  const std::optional<QList<archive::ArchiveMaterial>> picked = co_await m_inputs.pickMaterials();
  if (!life || !current() || !picked || picked->isEmpty()) co_return;
  // The whole pick is refused, so neither the certificate nor the list of materials changes.
  if (certificate && picked->size() > 1) {
    m_error = QStringLiteral("请选择一份备案证原件");
    render();
    co_return;
  }
  m_error.reset();
  // The certificate joins m_picked below like any other file, which lets file() find its name. If
  // 12 is picked and later 15, both are in m_picked: 15 has the certificate row and 12 moves to
  // the materials, where it can be removed.
  if (certificate) m_certificateId = picked->first().fileId;
  for (const archive::ArchiveMaterial &material : *picked) {
    const bool known = std::any_of(m_picked.begin(), m_picked.end(), [&](const auto &m) { return m.fileId == material.fileId; });
    if (!known) m_picked.append(material);
  }
  render();
}

// Evidence goes into m_stageFiles and not into m_picked, so it is not sent as a procedure file.
QCoro::Task<> EnterpriseProjectEditor::addStageEvidence() {
  if (!m_inputs.pickMaterials) co_return;
  const async::Guard life = m_life.guard();
  const std::optional<QList<archive::ArchiveMaterial>> picked = co_await m_inputs.pickMaterials();
  if (!life || !current() || !picked) co_return;
  for (const archive::ArchiveMaterial &material : *picked) {
    appendUnique(m_stageFiles, material.fileId);
    // file() looks up names in m_picked and m_known only; without this entry the new row would
    // show the placeholder.
    m_known.insert(material.fileId, material);
  }
  render();
}

QCoro::Task<> EnterpriseProjectEditor::pickDate(bool filing) {
  if (m_saving) co_return;
  const async::Guard life = m_life.guard();
  const std::optional<QDateTime> &value = filing ? m_filingAt : m_constructionAt;
  // Opens on the date already set, or on today. The moment is read as a UTC+8 day: 16:30 UTC on 1
  // March opens the picker on 2 March.
  const QDate initial = time::todayUtc8(value ? *value : QDateTime::currentDateTimeUtc());
  const std::optional<QDate> day = co_await kit::showDatePicker(this, initial, QDate(1900, 1, 1), QDate(2100, 1, 1));
  // Leaving the picker without a day keeps the old date.
  if (!life || !day) co_return;
  // The day the user picked is a UTC+8 business day, whatever the machine's zone.
  (filing ? m_filingAt : m_constructionAt) = time::fromUtc8(*day);
  render();
}

// Adds a procedure event, or edits the one at the given index; an index outside the list, such as
// -1, means a new one. The dialog works on values local to this coroutine, and m_events changes
// only after it was accepted, so cancelling needs nothing undone. The service is not called here:
// the event goes out with the next save().
QCoro::Task<> EnterpriseProjectEditor::editProcedure(int index) {
  if (m_saving) co_return;
  // Evidence can only be an original already on this page: recorded procedure files, files picked
  // now, or the certificate. With none of these the dialog would have nothing to offer, so it is
  // not opened.
  QList<qint64> candidates = recordProcedureFiles();
  for (const archive::ArchiveMaterial &material : m_picked) appendUnique(candidates, material.fileId);
  if (m_certificateId) appendUnique(candidates, *m_certificateId);
  if (candidates.isEmpty()) {
    m_error = QStringLiteral("请先添加本项手续的依据原件");
    render();
    co_return;
  }
  const bool isNew = index < 0 || index >= m_events.size();
  const Json event = isNew ? Json::object() : m_events.at(index);
  QString type = textAt(event, "type");
  if (type.isEmpty()) type = QStringLiteral("eia_report");
  QString precision = textAt(event, "datePrecision");
  if (precision.isEmpty()) precision = QStringLiteral("unknown");
  const Json *evidenceValue = json::find(event, "evidence");
  const Json evidence = evidenceValue && evidenceValue->is_object() ? *evidenceValue : Json::object();
  const Json *evidenceFile = json::find(evidence, "fileId");
  const std::optional<qint64> storedFile = evidenceFile ? fileIdOf(*evidenceFile) : std::nullopt;
  // The stored file stays selected only if it is still among the candidates. With 9 stored and 4
  // and 7 on offer, the dialog starts on 4.
  qint64 chosenFile = storedFile && candidates.contains(*storedFile) ? *storedFile : candidates.first();
  QString title = textAt(event, "title");
  if (title.isEmpty()) title = choiceLabel(procedureTypes(), type);

  auto *dialog = new kit::Dialog(this);
  dialog->setObjectName(QStringLiteral("project-procedure-dialog"));
  dialog->setTitle(isNew ? QStringLiteral("添加手续") : QStringLiteral("维护手续"));
  auto *form = new QWidget;
  auto *formLayout = new QVBoxLayout(form);
  formLayout->setContentsMargins(0, 0, 0, 0);
  formLayout->setSpacing(kit::tokens::kSpace8);
  auto *titleField = new kit::FormField(QStringLiteral("procedure-title"), QStringLiteral("手续名称"), {}, form);
  titleField->setText(title);
  auto *dateField = new kit::FormField(QStringLiteral("procedure-date"), QStringLiteral("YYYY"), {}, form);
  dateField->setText(textAt(event, "occurredAt"));
  auto *number = new kit::FormField(QStringLiteral("procedure-number"), QStringLiteral("文号（可留空）"), {}, form);
  number->setText(textAt(event, "documentNo"));
  auto *location = new kit::FormField(QStringLiteral("procedure-location"), QStringLiteral("原件页码或位置"), {}, form);
  location->setText(textAt(evidence, "location"));
  auto *quote = multiline(textAt(evidence, "quote"), QStringLiteral("procedure-quote"), 2, 5, form);
  quote->setAccessibleName(QStringLiteral("原文依据（可留空）"));
  auto showDate = [dateField](const QString &key) {
    // With precision "unknown" there is no date to enter, so the field is hidden. It keeps its
    // text, which comes back if another precision is chosen.
    dateField->setVisible(key != u"unknown");
    dateField->setLabel(key == u"year" ? QStringLiteral("YYYY") : key == u"month" ? QStringLiteral("YYYY-MM") : QStringLiteral("YYYY-MM-DD"));
  };
  auto *typeField = selector(procedureTypes(), type, QStringLiteral("手续类型"), QStringLiteral("procedure-type"),
                             [&type, isNew, titleField](const QString &key) {
                               type = key;
                               // For a new event the title follows the type and replaces whatever
                               // was typed before. An existing event keeps its title, which may
                               // have been worded by hand.
                               if (isNew) titleField->setText(choiceLabel(procedureTypes(), key));
                             });
  auto *precisionField = selector(datePrecisions(), precision, QStringLiteral("原件日期精度"), QStringLiteral("procedure-precision"),
                                  [&precision, showDate](const QString &key) {
                                    precision = key;
                                    showDate(key);
                                  });
  QList<kit::AppDropdownItem> fileItems;
  // The ids travel through the dropdown as numbers, which is why the handler below reads them with
  // toLongLong().
  for (qint64 id : candidates) fileItems.append({id, file(id).displayName});
  auto *evidenceField = new kit::AppDropdownButtonFormField(
      fileItems, [&chosenFile](const QVariant &value) { chosenFile = value.toLongLong(); }, chosenFile, form);
  evidenceField->setObjectName(QStringLiteral("procedure-evidence"));
  evidenceField->setDecoration({QStringLiteral("依据原件"), {}, {}});
  evidenceField->setExpanded(true);
  formLayout->addWidget(typeField);
  formLayout->addWidget(titleField);
  formLayout->addWidget(precisionField);
  formLayout->addWidget(dateField);
  formLayout->addWidget(number);
  formLayout->addWidget(evidenceField);
  formLayout->addWidget(location);
  formLayout->addWidget(new QLabel(QStringLiteral("原文依据（可留空）"), form));
  formLayout->addWidget(quote);
  // Applies the stored precision once at the start; the date field would otherwise be visible for
  // "unknown" too.
  showDate(precision);
  auto *scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(form);
  scroll->setMinimumWidth(kit::tokens::kProjectEditorScrollMinWidth);
  // A short form gets just the height it needs plus some slack. A longer one stops at the cap and
  // scrolls inside the dialog.
  scroll->setMinimumHeight(
      qMin(kit::tokens::kProjectEditorScrollMinHeightCap, form->sizeHint().height() + kit::tokens::kScrollHintSlack));
  dialog->setContent(scroll);
  dialog->addAction(kit::texts::cancel(), QStringLiteral("procedure-cancel"), QDialog::Rejected);
  QPushButton *saveButton =
      dialog->addButton(kit::texts::save(), QStringLiteral("procedure-save"), QStringLiteral("filled"));
  // The field pointers are copied, but precision is taken by reference because it can change after
  // this line and the check needs its value at the time of the click. Only accept() ends the
  // dialog as saved, so a failed check keeps it open with the typed text.
  connect(saveButton, &QPushButton::clicked, dialog, [=, &precision] {
    bool valid = true;
    // Each check sets or clears its own error and none returns early, so one click shows all the
    // fields that need attention.
    titleField->setError(titleField->text().trimmed().isEmpty() ? QStringLiteral("请填写手续名称") : QString());
    valid &= titleField->error().isEmpty();
    dateField->setError(precision != u"unknown" && dateField->text().trimmed().isEmpty() ? QStringLiteral("请按原件填写日期") : QString());
    valid &= dateField->error().isEmpty();
    // Either a place in the original or a quotation is enough; the error appears at the location
    // only when both are blank.
    location->setError(location->text().trimmed().isEmpty() && quote->toPlainText().trimmed().isEmpty()
                           ? QStringLiteral("请保留原件位置或原文依据") : QString());
    valid &= location->error().isEmpty();
    if (valid) {
      dialog->accept();
    } else {
      kit::revealFirstFieldError(form);
    }
  });
  const async::Guard life = m_life.guard();
  // The working values live in this frame; the dialog's fields are read before it is deleted.
  QString typed[5];
  connect(dialog, &QDialog::finished, this, [&typed, titleField, dateField, number, location, quote](int) {
    typed[0] = titleField->text();
    typed[1] = dateField->text();
    typed[2] = number->text();
    typed[3] = location->text();
    typed[4] = quote->toPlainText();
  });
  const int code = co_await kit::DialogHost::exec(dialog);
  // If the identity changed while the dialog was open, the accepted values are dropped as well,
  // since they belong to the former one.
  if (!life || code != QDialog::Accepted || !current()) co_return;
  // Starts from the stored event, so keys that this dialog does not show are sent back unchanged.
  Json built = event;
  built["type"] = json::str(type);
  built["title"] = json::str(typed[0].trimmed());
  built["datePrecision"] = json::str(precision);
  // An unknown date is stored as null even if the hidden field still holds a text.
  built["occurredAt"] = precision == u"unknown" ? Json() : json::str(typed[1].trimmed());
  built["documentNo"] = json::str(typed[2].trimmed());
  // The chosen evidence comes first and the files already linked follow without repeats: 7 chosen
  // with 4 and 7 stored gives 7, 4.
  QList<qint64> fileIds{chosenFile};
  for (qint64 id : fileIdsOf(json::find(event, "fileIds"))) appendUnique(fileIds, id);
  Json files = Json::array();
  for (qint64 id : fileIds) files.push_back(id);
  built["fileIds"] = files;
  built["evidence"] = Json{{"fileId", chosenFile}, {"location", json::str(typed[3].trimmed())}, {"quote", json::str(typed[4].trimmed())}};
  if (isNew) {
    m_events.append(built);
  } else {
    m_events[index] = built;
  }
  render();
}

// Builds the body of the save request from the members and the trimmed fields. It reads the
// widgets without checking for null, apart from m_reason, so it may be called only on a finished
// page. save() calls it before its first wait, so the request holds the state at that moment.
Json EnterpriseProjectEditor::fields() const {
  Json out = Json::object();
  if (m_inputs.project) {
    const Json *id = json::find(*m_inputs.project, "id");
    // Only an edit carries an id and the revision it was based on; a new project has neither key.
    out["id"] = id ? *id : Json();
    const Json *revision = json::find(*m_inputs.project, "revision");
    out["expectedRevision"] = revision ? *revision : Json();
  }
  out["name"] = json::str(m_name->text().trimmed());
  Json events = Json::array();
  for (const Json &event : m_events) events.push_back(event);
  out["procedureEvents"] = events;
  out["description"] = json::str(m_description->toPlainText().trimmed());
  out["location"] = json::str(m_location->text().trimmed());
  out["stage"] = json::str(m_stage);
  Json stageFiles = Json::array();
  for (qint64 id : m_stageFiles) stageFiles.push_back(id);
  out["stageEvidenceFileIds"] = stageFiles;
  Json applicable = Json::array();
  for (const QString &id : m_applicable) applicable.push_back(json::str(id));
  out["applicableProjectIds"] = applicable;
  out["filingAt"] = dateJson(m_filingAt);
  out["constructionAt"] = dateJson(m_constructionAt);
  out["registrationStatus"] = json::str(m_status);
  // Without a certificate the key is left out altogether, not sent as null.
  if (m_certificateId) out["certificateFileId"] = *m_certificateId;
  Json procedureFiles = Json::array();
  if (m_inputs.project) {
    const Json *stored = json::find(*m_inputs.project, "procedureFileIds");
    // The stored list is copied as it is, entries and order included, and new ids are added behind
    // it.
    if (stored && stored->is_array()) procedureFiles = *stored;
  }
  QList<qint64> present = recordProcedureFiles();
  for (const archive::ArchiveMaterial &material : m_picked) {
    // The certificate has its own key, and a file already listed is not added again. With 4 and 6
    // stored, 6, 9 and 12 picked and 12 as the certificate, the list becomes 4, 6, 9.
    if ((m_certificateId && material.fileId == *m_certificateId) || present.contains(material.fileId)) continue;
    present.append(material.fileId);
    procedureFiles.push_back(material.fileId);
  }
  out["procedureFileIds"] = procedureFiles;
  const QString reason = m_reason ? m_reason->text().trimmed() : QString();
  if (!reason.isEmpty()) out["reason"] = json::str(reason);
  // One id until a save succeeds: a retry after a lost reply is the same request.
  out["requestId"] = json::str(m_requestId);
  return out;
}

// Returns at once while another save is running or when the page is not current. The checks come
// before anything is sent, and a failed one leaves m_saving untouched. On success the page closes
// with the reply; after a failure it stays open with everything that was entered and shows the
// error.
QCoro::Task<> EnterpriseProjectEditor::save() {
  if (m_saving || !current()) co_return;
  bool valid = true;
  m_name->setError(m_name->text().trimmed().isEmpty() ? QStringLiteral("请填写项目名称或说明") : QString());
  valid &= m_name->error().isEmpty();
  if (m_reason) {
    // Compares the choice with the stored binding: 12 in the record and 15 chosen needs a reason,
    // 12 and 12 does not. A first binding needs none either, because m_reason does not exist then.
    const bool changed = m_certificateId != recordCertificate();
    m_reason->setError(changed && m_reason->text().trimmed().isEmpty() ? QStringLiteral("请说明变更原因，原绑定记录将保留") : QString());
    valid &= m_reason->error().isEmpty();
  }
  if (!valid) {
    kit::revealFirstFieldError(this);
    co_return;
  }
  // Any stage other than "unconfirmed" is a claim that needs at least one file as evidence. The
  // message goes to the error line, since there is no single field to mark.
  if (m_stage != u"unconfirmed" && m_stageFiles.isEmpty()) {
    m_error = QStringLiteral("请关联确认项目阶段的实际依据");
    render();
    co_return;
  }
  const async::Guard life = m_life.guard();
  // Set before the wait so that a second call returns at the top; the render below disables the
  // buttons that would change the lists during the request.
  m_saving = true;
  m_error.reset();
  render();
  try {
    const Json reply = co_await m_inputs.service->saveProject(fields());
    if (!life) co_return;
    // The service has accepted this request, so the next save must count as a new one. After a
    // failure this line is not reached and the old id is used again.
    m_requestId = uuid::uuidV4();
    if (current()) {
      m_saving = false;
      // The guard is told directly that nothing is pending, before the page is left.
      // refreshChrome() would not do here: the form still differs from m_initialDraft and would be
      // marked as dirty again.
      m_guard->setSaving(false);
      m_guard->setDirty(false);
      // The caller receives the service's reply as compact JSON text.
      business::popBusinessPage(this, QString::fromUtf8(json::dumpCompact(reply)));
      co_return;
    }
  } catch (const work::EnterpriseWorkException &error) {
    if (!life) co_return;
    // Error code 409 gets the fixed conflict text; other errors of the service show their own
    // message.
    m_error = error.errorCode() == 409 ? QString::fromUtf16(kConflictText) : error.message();
  } catch (const std::exception &) {
    if (!life) co_return;
    m_error = QString::fromUtf16(kFailedText);
  }
  // Reached after a failure, and also after a success whose identity is no longer current: that
  // page stays open behind its notice instead of handing a result to the caller.
  m_saving = false;
  render();
}

}  // namespace veltro::projects
