/*
 * Drives the work on one existing case: which actions are offered, what each needs, how it is
 * sent, and how unsent entries outlive the screen. start() restores the stored draft and looks up
 * missing attachment names; edits to the draft entries go through draftChanged(), which writes
 * them after a pause. execute() checks the entries, builds the fields, sends them and adopts the
 * returned case, while reload() just fetches it again. m_busy keeps these two from overlapping.
 * After each wait the guard from m_life is tested before members are used, and a refused access
 * makes current() false, which stops further work.
 */
#include "business/controllers/enterprise_case_state.h"

#include "records/controllers/enterprise_record_fields_state.h"
#include "foundation/async/clock.h"
#include "foundation/async/guarded.h"
#include "foundation/store/preferences.h"
#include "records/models/enterprise_business_rows.h"
#include "work/models/enterprise_rows.h"
#include "work/services/enterprise_work_exception.h"
#include "work/services/enterprise_work_service.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QUrl>
#include <typeinfo>
#include "foundation/text/shared_texts.h"

namespace veltro::business {

Q_LOGGING_CATEGORY(lcCaseScreen, "veltro.business.case")

namespace {

// A missing key and a null both read as empty text.
QString textAt(const Json &row, std::string_view key) {
  const Json *value = json::find(row, key);
  return value && !value->is_null() ? json::textOf(*value) : QString();
}

// Keeps "no value" apart from an empty string, which textAt() merges.
std::optional<QString> textOrNone(const Json &row, std::string_view key) {
  const Json *value = json::find(row, key);
  if (!value || value->is_null()) return std::nullopt;
  return json::textOf(*value);
}

// An unset choice becomes an explicit null, so the key stays in the JSON.
Json orNull(const std::optional<qint64> &value) { return value ? Json(*value) : Json(); }
Json orNull(const std::optional<QString> &value) { return value ? json::str(*value) : Json(); }

// Used for sending and for the local draft alike; restore() rebuilds materials from these two
// keys.
Json attachmentsOf(const QList<archive::ArchiveMaterial> &materials) {
  Json list = Json::array();
  for (const archive::ArchiveMaterial &material : materials) {
    list.push_back(Json{{"fileId", material.fileId}, {"name", json::str(material.displayName)}});
  }
  return list;
}

// Both checkMessage() and fieldsFor() read this list, so an action named here must have a reason
// and also sends it.
const QStringList kReasonActions{QStringLiteral("unable"),  QStringLiteral("return_assignment"),
                                 QStringLiteral("wait"),    QStringLiteral("request_supplement"),
                                 QStringLiteral("needs_processing"), QStringLiteral("approve"),
                                 QStringLiteral("cancel"),  QStringLiteral("handover")};

}  // namespace

EnterpriseCaseDraftStore EnterpriseCaseDraftStore::preferences() {
  EnterpriseCaseDraftStore store;
  // An absent key gives none, which restore() can tell from a stored empty text.
  store.read = [](const QString &key) -> std::optional<QString> {
    store::Preferences &prefs = store::Preferences::instance();
    if (!prefs.contains(key)) return std::nullopt;
    return prefs.text(key);
  };
  // The store writes synchronously; reading the value back tells whether it was taken.
  store.write = [](const QString &key, const QString &value) {
    store::Preferences &prefs = store::Preferences::instance();
    prefs.setText(key, value);
    return prefs.text(key) == value;
  };
  store.remove = [](const QString &key) { store::Preferences::instance().remove(key); };
  return store;
}

// ---- History rows

int CaseHistoryModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : static_cast<int>(m_rows.size()); }

QVariant CaseHistoryModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size()) return {};
  const Row &row = m_rows[index.row()];
  if (role == Qt::DisplayRole) return row.title;
  if (role == SubtitleRole) return row.subtitle;
  return {};
}

QHash<int, QByteArray> CaseHistoryModel::roleNames() const {
  return {{Qt::DisplayRole, "title"}, {SubtitleRole, "subtitle"}};
}

// Changes the model by inserts, removals and row updates instead of a reset, so a view can keep
// its position and selection.
void CaseHistoryModel::setRows(const QList<Row> &rows) {
  // History grows at its end, so newest-first rows grow at the front: the old rows are a suffix.
  const qsizetype grown = rows.size() - m_rows.size();
  // The sign is tested first, since a negative offset would point before the list. With old rows
  // [b, a] and new rows [c, b, a], grown is 1, the tails match and row 0 is inserted; equal lists
  // emit nothing.
  if (grown >= 0 && std::equal(m_rows.cbegin(), m_rows.cend(), rows.cbegin() + grown)) {
    if (grown > 0) {
      beginInsertRows({}, 0, static_cast<int>(grown) - 1);
      m_rows = rows;
      endInsertRows();
    }
    return;
  }
  // Anything else: the common part changes in place, the rest is removed or inserted at the end.
  const qsizetype common = std::min(rows.size(), m_rows.size());
  // Shrinking from 5 rows to 3 removes rows 3 to 4. Qt needs the begin call before the data
  // changes and the end call after it.
  if (m_rows.size() > rows.size()) {
    beginRemoveRows({}, static_cast<int>(rows.size()), static_cast<int>(m_rows.size()) - 1);
    m_rows.resize(rows.size());
    endRemoveRows();
  }
  for (qsizetype i = 0; i < common; ++i) {
    if (m_rows[i] == rows[i]) continue;
    m_rows[i] = rows[i];
    Q_EMIT dataChanged(index(static_cast<int>(i)), index(static_cast<int>(i)));
  }
  // By now the common rows are equal, so assigning the whole list only adds the tail announced
  // here.
  if (rows.size() > m_rows.size()) {
    beginInsertRows({}, static_cast<int>(m_rows.size()), static_cast<int>(rows.size()) - 1);
    m_rows = rows;
    endInsertRows();
  }
}

// The rows are collected completely before the model is touched, so an entry that cannot be read
// leaves the earlier history on display.
void EnterpriseCaseState::syncHistory() {
  QList<CaseHistoryModel::Row> rows;
  try {
    const QList<Json> history = m_case.history();
    // Walked backwards to put the newest entry first, the order that setRows() relies on for its
    // insert at the front.
    for (auto it = history.crbegin(); it != history.crend(); ++it) {
      const Json &entry = *it;
      QString actor = textAt(entry, "actorName");
      // Without a name the user id is looked up; a missing id becomes 0, which person() shows as
      // not yet assigned.
      if (actor.isEmpty()) actor = person(json::integerValue(json::find(entry, "actorUserId")).value_or(0));
      const Json *at = json::find(entry, "at");
      if (!at || at->is_null()) at = json::find(entry, "occurredAt");
      QString subtitle = records::enterpriseDate(at) + QLatin1Char('\n');
      // A reason takes precedence over a result, and a null reason counts as none.
      if (const Json *details = json::find(entry, "details"); details && details->is_object()) {
        const Json *reason = json::find(*details, "reason");
        const Json *result = json::find(*details, "result");
        if (reason && !reason->is_null()) subtitle += json::textOf(*reason);
        else if (result && !result->is_null()) subtitle += json::textOf(*result);
      }
      // Trimming removes the line break left at the end when there are no details.
      rows << CaseHistoryModel::Row{actionLabel(textAt(entry, "action")) + QStringLiteral(" · ") + actor, subtitle.trimmed()};
    }
  } catch (const std::exception &error) {
    qCWarning(lcCaseScreen) << "history unreadable:" << error.what();
    return;
  }
  m_history->setRows(rows);
}

// ---- Tables

const QStringList &EnterpriseCaseState::actions() {
  static const QStringList list{
      QStringLiteral("receive"), QStringLiteral("start"),  QStringLiteral("report"),
      QStringLiteral("submit"),  QStringLiteral("save_draft"), QStringLiteral("dispatch"),
      QStringLiteral("add_step"), QStringLiteral("approve"), QStringLiteral("unable"),
      QStringLiteral("return_assignment"), QStringLiteral("wait"), QStringLiteral("request_supplement"),
      QStringLiteral("needs_processing"), QStringLiteral("cancel"), QStringLiteral("handover")};
  return list;
}

// An action without a label is shown by its code instead of as an empty text.
QString EnterpriseCaseState::actionLabel(const QString &action) {
  static const QHash<QString, QString> labels{{QStringLiteral("receive"), QStringLiteral("接收任务")},
                                              {QStringLiteral("start"), QStringLiteral("开始办理")},
                                              {QStringLiteral("report"), QStringLiteral("提交上报")},
                                              {QStringLiteral("submit"), QStringLiteral("提交办理结果")},
                                              {QStringLiteral("save_draft"), kit::texts::saveDraft()},
                                              {QStringLiteral("unable"), QStringLiteral("无法办理")},
                                              {QStringLiteral("return_assignment"), QStringLiteral("错派退回")},
                                              {QStringLiteral("wait"), QStringLiteral("等待条件")},
                                              {QStringLiteral("dispatch"), QStringLiteral("安排办理")},
                                              {QStringLiteral("request_supplement"), QStringLiteral("退回补充")},
                                              {QStringLiteral("needs_processing"), QStringLiteral("仍需处理")},
                                              {QStringLiteral("approve"), QStringLiteral("确认审核完成")},
                                              {QStringLiteral("cancel"), QStringLiteral("取消事项")},
                                              {QStringLiteral("add_step"), QStringLiteral("增加办理项")},
                                              {QStringLiteral("handover"), QStringLiteral("移交在办工作")}};
  return labels.value(action, action);
}

QString EnterpriseCaseState::domainLabel(const QString &domain) {
  static const QHash<QString, QString> labels{
      {QStringLiteral("permits"), QStringLiteral("环保手续")},   {QStringLiteral("layout"), QStringLiteral("平面布置图")},
      {QStringLiteral("facilities"), QStringLiteral("环保设施")}, {QStringLiteral("operations"), QStringLiteral("运维管理")},
      {QStringLiteral("monitoring"), QStringLiteral("环境检测")}, {QStringLiteral("waste"), QStringLiteral("固废管理")},
      {QStringLiteral("disclosure"), QStringLiteral("信息公开")}};
  return labels.value(domain, domain);
}

// A step can be "approved" with a label of its own; the other states share the wording used for
// cases.
QString EnterpriseCaseState::stepStateLabel(const QString &state) {
  if (state == u"approved") return QStringLiteral("已审核");
  return work::EnterpriseCase::labelOfState(state);
}

bool EnterpriseCaseState::filledButton(const QString &action) {
  static const QSet<QString> filled{QStringLiteral("receive"), QStringLiteral("start"), QStringLiteral("report"),
                                    QStringLiteral("submit"),  QStringLiteral("dispatch"), QStringLiteral("approve")};
  return filled.contains(action);
}

// Reason is the fallback and so also covers actions such as receive and start, for which
// checkMessage() demands no reason.
EnterpriseCaseState::FormKind EnterpriseCaseState::formOf(const QString &action) {
  if (action == u"submit" || action == u"save_draft") return FormKind::Result;
  if (action == u"dispatch" || action == u"add_step") return FormKind::Assignment;
  return FormKind::Reason;
}

// Escapes the colon, so parts joined with ":" in draftKey() cannot run into each other: "a:b"
// becomes "a%3Ab".
QString EnterpriseCaseState::keyPart(const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

// ---- Life

EnterpriseCaseState::EnterpriseCaseState(Inputs inputs, QObject *parent)
    : QObject(parent), m_inputs(std::move(inputs)), m_case(m_inputs.initialCase) {
  // The clock is held by plain pointer, so one given in the inputs must outlive this object.
  m_clock = m_inputs.clock ? m_inputs.clock : &async::Clock::system();
  // Must exist before syncHistory(), which writes into it; as a child object it is deleted along
  // with this one.
  m_history = new CaseHistoryModel(this);
  syncHistory();
  try {
    // The current step's own requirements are preferred; the case's are used if there is no step
    // or it has none.
    const std::optional<Json> step = m_case.currentStep();
    const Json *stepRequirements = step ? json::find(*step, "requirements") : nullptr;
    m_requirements = stepRequirements && !stepRequirements->is_null() ? json::textOf(*stepRequirements)
                                                                      : m_case.requirements();
    if (m_case.coordinatorUserId() >= 1) m_reviewer = m_case.coordinatorUserId();
  } catch (const std::exception &error) {
    qCWarning(lcCaseScreen) << "case unreadable at start:" << error.what();
  }
  // Taken after the prefills, so they do not count as unsaved changes.
  m_initialUiDraft = uiDraft();
}

// Ending the generation and raising the ticket both stop a delayed draft write that is still
// asleep; the write below then happens directly.
EnterpriseCaseState::~EnterpriseCaseState() {
  m_life.next();
  ++m_draftTicket;
  // The values are taken now, while the entries still exist; only unsaved edits are written.
  if (m_localDirty) saveLocal();
}

// Restoring can emit formOpened(), so listeners have to be connected before this call. A read-only
// screen restores no draft but still resolves attachment names.
void EnterpriseCaseState::start() {
  if (!m_inputs.readOnly) async::runDetached(restore());
  loadAttachmentNames();
}

// Nothing here sets m_accessLost back, so after a refusal this state stays out of use.
bool EnterpriseCaseState::current() const { return !m_accessLost && (!m_inputs.isCurrent || m_inputs.isCurrent()); }

// ---- Reading

QString EnterpriseCaseState::draftKey() const {
  // Uses the case given at the start, so the key remains the same whatever later replies contain.
  return QStringLiteral("enterprise-case:") + keyPart(m_inputs.draftScope) + QLatin1Char(':') +
         keyPart(m_inputs.initialCase.data().is_object() ? textAt(m_inputs.initialCase.data(), "id") : QString());
}

// The attached form is the source once there is one; until then the restored values are passed on,
// so that a write in between does not lose them.
Json EnterpriseCaseState::formValues() const {
  if (m_form) return m_form->values();
  return m_restoredValues;
}

// The open action is stored too, so restore() can bring back the same form.
Json EnterpriseCaseState::draftObject() const {
  return Json{{"result", json::str(m_result)},
              {"reason", json::str(m_reason)},
              {"values", formValues()},
              {"attachments", attachmentsOf(m_picked)},
              {"action", orNull(m_openAction)}};
}

// Covers the entries that the local draft does not hold. Result and reason are missing here
// because draftObject() stores them.
QString EnterpriseCaseState::uiDraft() const {
  const Json snapshot = Json::array({json::str(m_requirements), json::str(m_stepTitle), json::str(m_outcome),
                                     orNull(m_assignee), orNull(m_reviewer), orNull(m_from), orNull(m_to),
                                     orNull(m_formTemplateId)});
  return json::dumpCompactText(snapshot);
}

// m_uiDirty stays set until an action succeeds, so retyping the initial text still counts as a
// change. A finished or unreadable case has nothing left to send and reports none.
bool EnterpriseCaseState::unsavedChanges() const {
  if (!current()) return false;
  try {
    if (m_case.terminal()) return false;
  } catch (...) {
    return false;
  }
  return m_uiDirty || uiDraft() != m_initialUiDraft;
}

// Keeps the order the case gives, without duplicates. Saving a draft is left out of the row
// although the case may allow it.
QStringList EnterpriseCaseState::rowActions() const {
  QStringList kept;
  const std::optional<Json> step = m_case.currentStep();
  const QString delivery = step ? textAt(*step, "deliveryState") : QString();
  const QString stepState = step ? textAt(*step, "state") : QString();
  for (const QString &action : m_case.allowedActions()) {
    if (!actions().contains(action) || action == u"save_draft" || kept.contains(action)) continue;
    // Receiving comes before starting. A step that is "accepted" but not yet "handling" offers
    // start and not receive; once it is "handling" it offers neither.
    if (action == u"receive" && step && delivery == u"accepted") continue;
    if (action == u"start" && (!step || stepState == u"handling" || delivery != u"accepted")) continue;
    kept << action;
  }
  return kept;
}

// Returns an empty object instead of null, so callers can search it without a check of their own.
Json EnterpriseCaseState::snapshot() const {
  const std::optional<Json> step = m_case.currentStep();
  const Json *value = step ? json::find(*step, "formSnapshot") : nullptr;
  return value && value->is_object() ? *value : Json::object();
}

// Values restored from this machine win over the draft values that came with the step.
Json EnterpriseCaseState::initialFormValues() const {
  if (m_restoredValues.is_object() && !m_restoredValues.empty()) return m_restoredValues;
  const std::optional<Json> step = m_case.currentStep();
  const Json *value = step ? json::find(*step, "draftValues") : nullptr;
  return value && value->is_object() ? *value : Json::object();
}

// Depends on the open form, so approve is treated as a review only while its own form is open.
bool EnterpriseCaseState::hasReviewPart() const {
  if (m_openAction != u"approve") return false;
  const std::optional<Json> step = m_case.currentStep();
  return step && textAt(*step, "type") == u"review";
}

bool EnterpriseCaseState::showsRecordForm() const {
  if (!m_openAction) return false;
  const bool formAction = formOf(*m_openAction) == FormKind::Result || hasReviewPart();
  const Json snap = snapshot();
  const Json *fields = json::find(snap, "fields");
  // Without at least one field there is no record form to show, even for an action that could have
  // one.
  return formAction && fields && fields->is_array() && !fields->empty();
}

QString EnterpriseCaseState::notice(const QString &action, const work::EnterpriseCase &reply) const {
  if (action == u"submit") {
    return reply.state() == u"needs_coordination" ? QStringLiteral("办理结果已提交，等待统筹安排。")
                                                   : QStringLiteral("办理结果已提交，等待审核。");
  }
  if (action == u"save_draft") return QStringLiteral("草稿已保存，可继续填写。");
  if (action == u"approve") return QStringLiteral("审核已完成，处理过程已保留。");
  return actionLabel(action) + kit::texts::done();
}

// None means the action may be sent. Later checks overwrite earlier messages: add_step without
// people and without a title reports the title.
std::optional<QString> EnterpriseCaseState::checkMessage(const QString &action) const {
  std::optional<QString> message;
  const bool review = action == u"approve" && hasReviewPart();
  if (kReasonActions.contains(action) && m_reason.trimmed().isEmpty()) {
    message = action == u"approve" ? QStringLiteral("请填写核实依据和审核判断") : QStringLiteral("请说明原因或后续需要");
  }
  if (action == u"submit") {
    // The result text is checked before the form; without an attached form there is nothing more
    // to validate.
    if (m_result.trimmed().isEmpty()) message = QStringLiteral("请填写实际办理结果");
    else message = m_form ? m_form->validate() : std::nullopt;
  }
  // Runs only if the reason is filled in, so a missing reason is reported before the form's own
  // errors.
  if (review && !message && m_form) message = m_form->validate();
  if ((action == u"submit" || review) && !message) {
    const Json snap = snapshot();
    const Json *required = json::find(snap, "attachmentsRequired");
    // Counts the evidence picked for this action, not attachments the case already has. The flag
    // must be a JSON boolean true.
    if (required && required->is_boolean() && required->get<bool>() && m_picked.isEmpty()) {
      message = QStringLiteral("请补充本步骤要求的证据原件");
    }
  }
  if ((action == u"dispatch" || action == u"add_step") && (!m_assignee || !m_reviewer)) {
    message = QStringLiteral("请选择有效办理人和结果审核人");
  }
  if (action == u"add_step" && m_stepTitle.trimmed().isEmpty()) message = QStringLiteral("请填写办理项名称");
  // Handing over to the same person is refused, just like a missing name.
  if (action == u"handover" && (!m_from || !m_to || *m_from == *m_to)) message = QStringLiteral("请选择不同的交接人员");
  return message;
}

// Sends only what belongs to the action, with texts trimmed. Entries typed for other forms stay in
// the members and are not sent along.
Json EnterpriseCaseState::fieldsFor(const QString &action) const {
  Json fields = Json::object();
  const bool review = action == u"approve" && hasReviewPart();
  if (kReasonActions.contains(action)) fields["reason"] = json::str(m_reason.trimmed());
  if (action == u"submit") {
    fields["result"] = json::str(m_result.trimmed());
    fields["outcome"] = json::str(m_outcome);
    fields["attachments"] = attachmentsOf(m_picked);
  }
  // A saved draft sends the record values but neither the result text nor the evidence; execute()
  // therefore keeps those in the local draft.
  if (action == u"submit" || action == u"save_draft" || review) {
    fields["values"] = m_form ? m_form->values() : Json::object();
  }
  if (review) fields["attachments"] = attachmentsOf(m_picked);
  if (action == u"dispatch" || action == u"add_step") {
    fields["assigneeUserId"] = orNull(m_assignee);
    fields["reviewerUserId"] = orNull(m_reviewer);
    fields["requirements"] = json::str(m_requirements.trimmed());
    if (m_formTemplateId) fields["formTemplateId"] = json::str(*m_formTemplateId);
    if (action == u"add_step") fields["title"] = json::str(m_stepTitle.trimmed());
  }
  if (action == u"handover") {
    fields["fromUserId"] = orNull(m_from);
    fields["toUserId"] = orNull(m_to);
  }
  return fields;
}

// User 0 means nobody is assigned yet. An id that is not among the participants stays
// recognisable, for example "人员 #12".
QString EnterpriseCaseState::person(qint64 userId) const {
  if (userId == 0) return QStringLiteral("待安排");
  for (const Json &participant : m_inputs.participants) {
    const std::optional<qint64> id = json::integerValue(json::find(participant, "userId"));
    if (id && *id == userId) return textAt(participant, "name");
  }
  return QStringLiteral("人员 #") + QString::number(userId);
}

QString EnterpriseCaseState::sourceTitle() const {
  const QString source = m_case.sourceId();
  QString bare = source;
  if (bare.startsWith(u"record:")) bare = bare.mid(7);
  // A title that merely repeats the source id says nothing. For "record:42" both "record:42" and
  // "42" are rejected.
  const auto usable = [&](const QString &title) { return !title.isEmpty() && title != source && title != bare; };
  const QString own = textAt(m_case.data(), "sourceTitle").trimmed();
  if (usable(own)) return own;
  // The title from the inputs describes the initial source, so it is used only while the case
  // still refers to that source.
  if (m_inputs.sourceRecordTitle && source == m_inputs.initialCase.sourceId()) {
    const QString given = m_inputs.sourceRecordTitle->trimmed();
    if (usable(given)) return given;
  }
  return QStringLiteral("标题未提供");
}

QString EnterpriseCaseState::contextObjectName() const {
  const QString name = m_inputs.objectName.trimmed();
  // A name equal to the object's id counts as no name.
  if (name.isEmpty() || name == textAt(m_case.data(), "objectId")) return QStringLiteral("关联业务对象");
  return name;
}

// The first name that is not blank wins, in the order listed.
QString EnterpriseCaseState::attachmentName(const Json &row) {
  for (const char *key : {"originalName", "name", "fileName"}) {
    const QString name = textAt(row, key).trimmed();
    if (!name.isEmpty()) return name;
  }
  return {};
}

// Read through its text, so an id given as a number and one given as a string go the same way.
std::optional<qint64> EnterpriseCaseState::attachmentFileId(const Json &row) {
  const Json *value = json::find(row, "fileId");
  if (!value || value->is_null()) return std::nullopt;
  return json::parseWholeNumber(json::textOf(*value));
}

// Looked-up metadata takes precedence over the row, and within it the original name over the
// display name. If nothing usable is found, a general word is shown.
QString EnterpriseCaseState::fileName(const Json &row) const {
  const std::optional<qint64> id = attachmentFileId(row);
  QString name;
  if (id && m_resolved.contains(*id)) {
    const archive::ArchiveMaterial &material = m_resolved[*id];
    name = material.originalName.trimmed().isEmpty() ? material.displayName : material.originalName;
  } else {
    name = attachmentName(row);
  }
  return name.trimmed().isEmpty() ? QStringLiteral("附件") : name;
}

// Without metadata the row itself is completed with a numeric file id and a name that can be
// shown; a row without an id gives none.
std::optional<archive::ArchiveMaterial> EnterpriseCaseState::fileMaterial(const Json &row) const {
  const std::optional<qint64> id = attachmentFileId(row);
  if (!id) return std::nullopt;
  if (m_resolved.contains(*id)) return m_resolved[*id];
  Json made = row;
  made["fileId"] = *id;
  made["name"] = json::str(fileName(row));
  return archive::ArchiveMaterial::fromJson(made);
}

// A measured value is shown with its unit. A null value with the unit "mg/L" and the reason "停机"
// becomes "缺测 mg/L · 停机".
QString EnterpriseCaseState::valueText(const Json &value) {
  if (value.is_object()) {
    const Json *inner = json::find(value, "value");
    QString text = inner && !inner->is_null() ? json::textOf(*inner) : QStringLiteral("缺测");
    text += QLatin1Char(' ') + textAt(value, "unit");
    const QString reason = textAt(value, "missingReason");
    if (json::find(value, "missingReason") && !json::find(value, "missingReason")->is_null()) {
      text += QStringLiteral(" · ") + reason;
    }
    return text;
  }
  if (value.is_string()) return json::qstr(value.get<std::string>());
  return json::textOf(value);
}

// Labels come from the form stored with that step, not from the current one, so older submissions
// keep their wording.
QString EnterpriseCaseState::fieldLabel(const Json &step, const QString &key) {
  const Json *snap = json::find(step, "formSnapshot");
  if (snap && snap->is_object()) {
    for (const Json &field : work::enterpriseRows(json::find(*snap, "fields"))) {
      const Json *id = json::find(field, "key");
      if (!id || id->is_null()) id = json::find(field, "id");
      if (id && !id->is_null() && json::textOf(*id) == key) {
        const QString label = textAt(field, "label");
        return label.isEmpty() ? QStringLiteral("记录项") : label;
      }
    }
  }
  return QStringLiteral("记录项");
}

// ---- Editing

void EnterpriseCaseState::setResultText(const QString &text) {
  // Unchanged text stops here, which saves a draft write and ends the circle if a view sets the
  // same text again on changed().
  if (text == m_result) return;
  m_result = text;
  draftChanged();
}

void EnterpriseCaseState::setReasonText(const QString &text) {
  if (text == m_reason) return;
  m_reason = text;
  draftChanged();
}

// Goes through uiChanged(), because this text is not part of the local draft.
void EnterpriseCaseState::setRequirementsText(const QString &text) {
  if (text == m_requirements) return;
  m_requirements = text;
  uiChanged();
}

void EnterpriseCaseState::setStepTitleText(const QString &text) {
  if (text == m_stepTitle) return;
  m_stepTitle = text;
  uiChanged();
}

// Does not set m_uiDirty; the outcome is part of uiDraft(), so choosing the initial value again
// counts as unchanged. The setters for template and people work in the same way.
void EnterpriseCaseState::setOutcome(const QString &outcome) {
  m_outcome = outcome;
  Q_EMIT changed();
}

void EnterpriseCaseState::setFormTemplateId(const std::optional<QString> &id) {
  m_formTemplateId = id;
  Q_EMIT changed();
}

void EnterpriseCaseState::setAssigneeUserId(std::optional<qint64> id) {
  m_assignee = id;
  Q_EMIT changed();
}

void EnterpriseCaseState::setReviewerUserId(std::optional<qint64> id) {
  m_reviewer = id;
  Q_EMIT changed();
}

void EnterpriseCaseState::setFromUserId(std::optional<qint64> id) {
  m_from = id;
  Q_EMIT changed();
}

void EnterpriseCaseState::setToUserId(std::optional<qint64> id) {
  m_to = id;
  Q_EMIT changed();
}

void EnterpriseCaseState::setRecordForm(records::EnterpriseRecordFieldsState *form) {
  if (m_form == form) return;
  // Edits in a form that has been replaced must no longer mark this draft as changed.
  if (m_form) disconnect(m_form, nullptr, this, nullptr);
  m_form = form;
  if (m_form) connect(m_form, &records::EnterpriseRecordFieldsState::changed, this, &EnterpriseCaseState::draftChanged);
}

void EnterpriseCaseState::uiChanged() {
  m_uiDirty = true;
  Q_EMIT changed();
}

// Delays the write until editing pauses. If two quick edits get tickets 4 and 5, the sleeper with
// 4 finds 5 on waking and stops, so one write follows. Clearing m_draftCleared lets saveLocal()
// write again after a sent action.
void EnterpriseCaseState::draftChanged() {
  m_localDirty = true;
  m_draftCleared = false;
  const quint64 ticket = ++m_draftTicket;
  Q_EMIT changed();
  // Pointer, guard and ticket are parameters, not captures: a coroutine copies its parameters into
  // its frame, while captures would end with the temporary lambda.
  async::runDetached([](EnterpriseCaseState *self, async::Guard life, quint64 ticket) -> QCoro::Task<> {
    co_await self->m_clock->sleep(kDraftDelay);
    // The guard must be tested first; without it, reading the ticket would touch a destroyed
    // object.
    if (!life || self->m_draftTicket != ticket) co_return;
    (void)co_await self->flushLocal();
  }(this, m_life.guard(), ticket));
}

// Neither signals nor marks the draft as changed, so callers do that once after adding a batch. A
// file already picked is skipped.
void EnterpriseCaseState::addEvidence(const archive::ArchiveMaterial &material) {
  for (const archive::ArchiveMaterial &held : m_picked) {
    if (held.fileId == material.fileId) return;
  }
  m_picked.append(material);
}

// ---- Local draft

bool EnterpriseCaseState::saveLocal() {
  // True also means there was nothing to write. Read-only screens and a draft removed after a sent
  // action count as such.
  if (m_inputs.readOnly || m_draftCleared) return true;
  try {
    // A finished or unreadable case keeps no new draft.
    if (m_case.terminal()) return true;
  } catch (...) {
    return true;
  }
  // Nothing edited since the last write (or since the restore): the stored draft stays as it is.
  if (!m_localDirty) return true;
  const Json draft = draftObject();
  const Json *values = json::find(draft, "values");
  // Evidence alone is worth keeping: it was picked for the next action (also while one was on its way).
  const bool empty = m_result.isEmpty() && m_reason.isEmpty() && (!values || !values->is_object() || values->empty()) &&
                     m_picked.isEmpty();
  const QString key = draftKey();
  if (empty) {
    // An empty draft would restore nothing: the key goes instead.
    if (m_inputs.store.remove) m_inputs.store.remove(key);
    m_localDirty = false;
    return true;
  }
  // The dirty mark goes only after a successful write, so a failed one is tried again at the next
  // flush or in the destructor.
  if (!m_inputs.store.write || !m_inputs.store.write(key, json::dumpCompactText(draft))) return false;
  m_localDirty = false;
  return true;
}

QCoro::Task<bool> EnterpriseCaseState::flushLocal() {
  // Makes a delayed write that is still waiting superfluous.
  ++m_draftTicket;
  const bool written = saveLocal();
  if (written) {
    if (m_localSaveFailed) {
      m_localSaveFailed = false;
      // Removes just the draft message; another error shown meanwhile stays.
      if (m_errorText == QString::fromUtf16(kDraftFailedText)) m_errorText.reset();
    }
  } else {
    m_localSaveFailed = true;
    m_errorText = QString::fromUtf16(kDraftFailedText);
  }
  Q_EMIT changed();
  co_return written;
}

QCoro::Task<> EnterpriseCaseState::restore() {
  const async::Guard life = m_life.guard();
  m_restoring = true;
  std::optional<QString> stored = m_inputs.store.read ? m_inputs.store.read(draftKey()) : std::nullopt;
  m_restoring = false;
  if (!stored || !life || !current()) co_return;
  const std::optional<Json> parsed = json::tryParse(stored->toUtf8());
  // Stored text that is not a JSON object is ignored, and the screen starts with no restored
  // entries.
  if (!parsed || !parsed->is_object()) co_return;
  const Json &draft = *parsed;
  const QString result = textAt(draft, "result");
  const QString reason = textAt(draft, "reason");
  const Json *values = json::find(draft, "values");
  const bool hasValues = values && values->is_object() && !values->empty();
  const bool hasEvidence = !work::enterpriseRows(json::find(draft, "attachments")).isEmpty();
  if (result.isEmpty() && reason.isEmpty() && !hasValues && !hasEvidence) co_return;
  // Text already entered takes precedence over the stored draft.
  if (!m_result.isEmpty() || !m_reason.isEmpty()) co_return;
  const bool textChanged = !result.isEmpty() || !reason.isEmpty();
  m_result = result;
  m_reason = reason;
  // Kept for the form that is attached later; formValues() and initialFormValues() hand it out.
  if (values && values->is_object()) m_restoredValues = *values;
  for (const Json &row : work::enterpriseRows(json::find(draft, "attachments"))) {
    addEvidence(archive::ArchiveMaterial::fromJson(row));
  }
  const std::optional<QString> action = textOrNone(draft, "action");
  // The stored action may no longer be allowed. Then submit is opened if the case permits it,
  // otherwise no form.
  if (action && m_case.allows(*action)) m_openAction = action;
  else if (m_case.allows(QStringLiteral("submit"))) m_openAction = QStringLiteral("submit");
  else m_openAction.reset();
  m_restored = true;
  // Restored text goes through the normal edit path and is written again; restored values or
  // evidence alone just need the view refreshed.
  if (textChanged) draftChanged();
  else Q_EMIT changed();
  // Emitted last, so a listener that builds the form finds the restored values in place.
  if (m_openAction) Q_EMIT formOpened(*m_openAction);
}

// Opens the submit form without asking whether submit is allowed; execute() still tests that
// before sending. The draft is written at once, without the usual pause, and the result tells
// whether that worked.
QCoro::Task<bool> EnterpriseCaseState::takeRetained(archive::ArchiveMaterial material) {
  if (!current()) co_return false;
  addEvidence(material);
  m_openAction = QStringLiteral("submit");
  m_draftCleared = false;
  m_localDirty = true;
  Q_EMIT changed();
  Q_EMIT formOpened(*m_openAction);
  co_return co_await flushLocal();
}

// ---- Attachment names

void EnterpriseCaseState::loadAttachmentNames() {
  if (!m_inputs.materialMetadata || !current()) return;
  QList<Json> rows;
  try {
    rows = m_case.attachments();
    // Attachments also sit inside the submissions of each step, so those are gathered along with
    // the case's own.
    for (const Json &step : m_case.steps()) {
      for (const Json &submission : work::enterpriseRows(json::find(step, "submissions"))) {
        rows += work::enterpriseRows(json::find(submission, "attachments"));
      }
    }
  } catch (const std::exception &error) {
    qCWarning(lcCaseScreen) << "attachments unreadable:" << error.what();
    return;
  }
  for (const Json &row : rows) {
    const std::optional<qint64> id = attachmentFileId(row);
    // Looks up only rows without a name. The id is noted before the request starts, so a file
    // listed twice is asked for once.
    if (!id || *id <= 0 || !attachmentName(row).isEmpty() || m_requested.contains(*id)) continue;
    m_requested.insert(*id);
    async::runDetached(resolveAttachment(*id));
  }
}

QCoro::Task<> EnterpriseCaseState::resolveAttachment(qint64 id) {
  const async::Guard life = m_life.guard();
  try {
    archive::ArchiveMaterial material = co_await m_inputs.materialMetadata(id);
    // A reply about a different file is dropped, so no name ends up on the wrong attachment.
    if (!life || !current() || material.fileId != id) co_return;
    m_resolved.insert(id, material);
    Q_EMIT changed();
  } catch (const std::exception &error) {
    // A failed lookup is only logged: the row keeps its general label, and the id stays noted
    // until a reload clears the list.
    qCDebug(lcCaseScreen).noquote() << "Attachment name unavailable: " + QString::fromLatin1(typeid(error).name());
  } catch (...) {
    qCDebug(lcCaseScreen).noquote() << "Attachment name unavailable: unknown";
  }
}

// ---- Reload and actions

void EnterpriseCaseState::checkReadable(const work::EnterpriseCase &reply) {
  (void)reply.id();
  (void)reply.state();
  (void)reply.statusLabel();
  (void)reply.deliveryLabel();
  (void)reply.title();
  (void)reply.domain();
  (void)reply.sourceId();
  (void)reply.revision();
  (void)reply.dueAt();
  (void)reply.requirements();
  (void)reply.steps();
  (void)reply.currentStep();
  (void)reply.history();
  (void)reply.attachments();
  (void)reply.allowedActions();
  (void)reply.reporterUserId();
  (void)reply.assigneeUserId();
  (void)reply.coordinatorUserId();
  (void)reply.reviewerUserId();
}

QCoro::Task<> EnterpriseCaseState::reload() {
  if (m_busy || !current() || !m_inputs.service) co_return;
  const async::Guard life = m_life.guard();
  m_busy = true;
  Q_EMIT changed();
  // Remembered before the wait, to compare with the id of the reply.
  const QString id = m_case.id();
  try {
    work::EnterpriseCase fetched = co_await m_inputs.service->getCase(id);
    if (life && current()) {
      // Calls the getters while m_case is still the old one. If one of them throws, the screen
      // keeps the case it was showing.
      checkReadable(fetched);
      // Thrown as a service error so that the handler below shows its text.
      if (fetched.id() != id) throw work::EnterpriseWorkException(QString::fromUtf16(kOtherCaseText), 409);
      m_case = fetched;
      syncHistory();
      m_errorText.reset();
      // Allows names that could not be found earlier to be asked for again.
      m_requested.clear();
      loadAttachmentNames();
    }
  } catch (const work::EnterpriseWorkException &failure) {
    if (life) {
      m_actionRequest.answered();
      // After 401 or 403 current() turns false, which blocks later reloads and actions.
      if (failure.errorCode() == 401 || failure.errorCode() == 403) m_accessLost = true;
      m_errorText = failure.message();
    }
  } catch (...) {
    if (life) m_errorText = QString::fromUtf16(kReloadFailedText);
  }
  if (!life) co_return;
  m_busy = false;
  Q_EMIT changed();
}

void EnterpriseCaseState::openActionForm(const QString &action) {
  if (m_busy || !current() || !m_case.allows(action)) return;
  m_openAction = action;
  Q_EMIT changed();
  Q_EMIT formOpened(action);
}

// Typed text and picked evidence stay; only the form is closed. During a send the form cannot be
// closed.
void EnterpriseCaseState::closeForm() {
  if (m_busy) return;
  m_openAction.reset();
  Q_EMIT changed();
}

// The action is taken by value because the text is needed again after the waits.
QCoro::Task<> EnterpriseCaseState::execute(QString action) {
  if (m_busy || !current() || !m_inputs.service || !m_case.allows(action)) co_return;
  if (const std::optional<QString> message = checkMessage(action)) {
    m_errorText = message;
    Q_EMIT changed();
    co_return;
  }
  const async::Guard life = m_life.guard();
  m_busy = true;
  m_errorText.reset();
  m_noticeText.reset();
  Q_EMIT changed();
  const QString id = m_case.id();
  // Built once before the send, so typing during the wait does not change the request. The request
  // id is asked for with the action, case id, revision and these fields, before the id itself is
  // added to them.
  Json fields = fieldsFor(action);
  // The same decision sent again after a lost reply is the same request.
  fields["requestId"] = json::str(m_actionRequest.idFor(
      json::dumpCompact(Json{{"action", json::str(action)}, {"id", json::str(id)}, {"revision", m_case.revision()}, {"fields", fields}})));
  // What was sent, so evidence added meanwhile survives the reply.
  QSet<qint64> sentEvidence;
  for (const archive::ArchiveMaterial &material : m_picked) sentEvidence.insert(material.fileId);
  const QString sentResult = m_result;
  const QString sentReason = m_reason;
  try {
    work::EnterpriseCase reply = co_await m_inputs.service->act(action, id, m_case.revision(), fields);
    if (!life || !current()) co_return;
    // A reply has arrived, so this request is settled even if the checks below reject its content.
    m_actionRequest.answered();
    checkReadable(reply);
    if (reply.id() != id) throw work::EnterpriseWorkException(QString::fromUtf16(kOtherCaseText), 409);
    if (action == u"submit" || action == u"approve") {
      // The list is emptied before the waits, so a confirmation is not repeated and a capture
      // added meanwhile is kept for the next action.
      QList<EnterpriseCaseCapture> captures = std::exchange(m_captures, {});
      for (const EnterpriseCaseCapture &capture : captures) {
        if (capture.confirmSaved) co_await capture.confirmSaved();
        if (!life) co_return;
      }
      if (!current()) co_return;
    }
    // The new case is adopted only after the checks and confirmations, so a failure there leaves
    // the old one on display.
    m_case = reply;
    syncHistory();
    m_openAction.reset();
    m_noticeText = notice(action, reply);
    bool leftOver = false;
    // After a saved draft the user goes on with the same entries, so they are not cleared.
    if (action != u"save_draft") {
      m_restoredValues = Json::object();
      // Text typed while the action was on its way is kept.
      if (m_result == sentResult) m_result.clear();
      else leftOver = true;
      if (m_reason == sentReason) m_reason.clear();
      else leftOver = true;
      // With files 3 and 5 sent and 3, 5 and 8 picked by now, file 8 is left for the next action.
      QList<archive::ArchiveMaterial> later;
      for (const archive::ArchiveMaterial &material : m_picked) {
        if (!sentEvidence.contains(material.fileId)) later.append(material);
      }
      m_picked = later;
      leftOver = leftOver || !later.isEmpty();
      m_restored = false;
    }
    m_uiDirty = false;
    // Moves the point of comparison, so that what has just been sent no longer counts as unsaved.
    m_initialUiDraft = uiDraft();
    loadAttachmentNames();
    if (action == u"save_draft") {
      // Forces a write even without recent edits, because the result text and evidence were not
      // part of the request.
      m_localDirty = true;
      if (!saveLocal()) {
        m_localSaveFailed = true;
        m_errorText = QString::fromUtf16(kDraftFailedText);
      } else {
        m_localSaveFailed = false;
      }
    } else {
      // Without a new ticket, a delayed write still asleep could run after the key was removed.
      ++m_draftTicket;
      if (m_inputs.store.remove) m_inputs.store.remove(draftKey());
      m_localDirty = false;
      if (leftOver) {
        // Entries added during the send belong to the next action: they keep a draft.
        m_localDirty = true;
        if (!saveLocal()) {
          m_localSaveFailed = true;
          m_errorText = QString::fromUtf16(kDraftFailedText);
        }
      } else {
        // Blocks further writes until the next edit, so the removed draft does not come back.
        m_draftCleared = true;
      }
    }
  } catch (const work::EnterpriseWorkException &failure) {
    if (life) {
      m_actionRequest.answered();
      if (failure.errorCode() == 401 || failure.errorCode() == 403) m_accessLost = true;
      // The error for a wrong case also carries code 409, so it is recognised by its text first
      // and does not turn into the conflict message.
      if (failure.message() == QString::fromUtf16(kOtherCaseText)) m_errorText = failure.message();
      else m_errorText = failure.errorCode() == 409 ? QString::fromUtf16(kConflictText) : failure.message();
    }
  } catch (...) {
    // The request is not marked as answered here: the reply may just have been lost, and a repeat
    // of the same decision can then use the same id.
    if (life) m_errorText = QString::fromUtf16(kSendFailedText);
  }
  if (!life) co_return;
  m_busy = false;
  Q_EMIT changed();
}

QCoro::Task<> EnterpriseCaseState::pickEvidence() {
  if (!m_inputs.pickMaterials) co_return;
  const async::Guard life = m_life.guard();
  std::optional<QList<archive::ArchiveMaterial>> picked;
  try {
    picked = co_await m_inputs.pickMaterials();
  } catch (...) {
    co_return;
  }
  if (!picked || !life || !current()) co_return;
  for (const archive::ArchiveMaterial &material : *picked) addEvidence(material);
  // Evidence belongs to the local draft, so picking it schedules a write like typing does.
  draftChanged();
}

QCoro::Task<> EnterpriseCaseState::captureEvidence() {
  if (!m_inputs.captureEvidence || !current()) co_return;
  const async::Guard life = m_life.guard();
  // Decided before the wait, so the text returns to the field it came from even if another form is
  // open by then.
  const bool approve = m_openAction == u"approve";
  const QString target = approve ? m_reason : m_result;
  const std::optional<Json> step = m_case.currentStep();
  EnterpriseCaseCaptureRequest request;
  // Missing parts are written as "null", so the key keeps its shape: case 12 without a step, with
  // submit open, gives "case:12:null:submit".
  const QString stepId = step ? textOrNone(*step, "id").value_or(QStringLiteral("null")) : QStringLiteral("null");
  request.draftKey = QStringLiteral("case:") + m_case.id() + QLatin1Char(':') + stepId + QLatin1Char(':') +
                     m_openAction.value_or(QStringLiteral("null"));
  request.domain = textAt(m_case.data(), "domain");
  request.objectType = textAt(m_case.data(), "objectType");
  request.objectId = textAt(m_case.data(), "objectId");
  request.caseId = m_case.id();
  // After an earlier capture even empty text is passed on; otherwise empty text leaves initialText
  // unset.
  if (!target.isEmpty() || !m_captures.isEmpty()) request.initialText = target;
  std::optional<EnterpriseCaseCapture> result = co_await m_inputs.captureEvidence(request);
  if (!result || !life || !current()) co_return;
  m_captures.append(*result);
  // The returned text replaces the field's content; the files join the evidence without
  // duplicates.
  if (approve) m_reason = result->text;
  else m_result = result->text;
  for (const Json &file : result->files) addEvidence(archive::ArchiveMaterial::fromJson(file));
  draftChanged();
}

}  // namespace veltro::business
