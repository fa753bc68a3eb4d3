// The actions of EnterpriseWorkService, and the calls that leave the enterprise workflow endpoint
// (recording transcription, HTML sharing, asset history, operation reports).

#include "work/models/enterprise_rows.h"
#include "api/api_argument_error.h"
#include "work/services/enterprise_work_service.h"
#include "work/services/work_log.h"

#include <QSet>

namespace veltro::work {

namespace {

// The checks in this file throw these texts with 409 or 502, save for the unreadable and the
// failed transcription, which carry the HTTP status.
constexpr char16_t kRecordChangedText[] = u"此记录状态已变化，请返回刷新后核对；原填写内容仍保留";
constexpr char16_t kSupplementsInvalidText[] = u"运行表补充信息格式无效，请保留输入后重试";
constexpr char16_t kFormRecordIncompleteText[] = u"运行表内容不完整，请刷新重试";
constexpr char16_t kTranscriptionUnreadableText[] = u"录音转写服务返回无效内容，原音频保留";
constexpr char16_t kTranscriptionShapeText[] = u"录音转写响应格式错误，原音频保留";
constexpr char16_t kTranscriptionMismatchText[] = u"录音转写来源不一致，请保留当前输入";
constexpr char16_t kTranscriptionFailedText[] = u"录音转写未完成，原音频和已得文字保留";
constexpr char16_t kShareLinkInvalidText[] = u"分享服务未返回可访问的HTTPS链接";

// "Optional" keys are left out entirely when the caller gives none.
void putOptional(Json &fields, const char *key, const std::optional<QString> &value) {
  // A given but empty text is still sent as ""; only nullopt leaves the key out.
  if (value) fields[key] = json::str(*value);
}

Json textList(const QStringList &values) {
  // Starting from array() makes an empty list travel as [] and not as null; order and duplicates
  // stay as given.
  Json list = Json::array();
  for (const QString &value : values) list.push_back(json::str(value));
  return list;
}

// The year-month-day part of the date's ISO-8601 form.
QString dayOf(const QDateTime &date) {
  // The time zone is not changed: 23:30 stays on its own day even where UTC has reached the next.
  // An invalid date gives an empty text.
  return date.toString(Qt::ISODate).left(10);
}

bool isObjectAt(const Json &row, std::string_view key) {
  const Json *value = json::find(row, key);
  return value != nullptr && value->is_object();
}

// Used before a factory is called, because calling an empty std::function would throw
// std::bad_function_call, which is no ApiException.
[[noreturn]] void unavailable() {
  throw EnterpriseWorkException(QString::fromUtf16(kNeighbourUnavailableText), kNeighbourUnavailableCode);
}

}  // namespace

// --- Reads.

QCoro::Task<Json> EnterpriseWorkService::loadSpecialWorks() {
  co_return co_await _request(QStringLiteral("special_works"));
}

QCoro::Task<Json> EnterpriseWorkService::loadEmployeeToday(std::optional<QString> date) {
  Json fields = Json::object();
  putOptional(fields, "date", date);
  co_return co_await _request(QStringLiteral("employee_today"), std::move(fields));
}

QCoro::Task<Json> EnterpriseWorkService::inspectionEvidence(std::optional<QString> domain,
                                                            std::optional<QString> objectId) {
  Json fields = Json::object();
  putOptional(fields, "domain", domain);
  putOptional(fields, "objectId", objectId);
  co_return co_await _request(QStringLiteral("inspection_evidence"), std::move(fields));
}

QCoro::Task<EnterpriseCase> EnterpriseWorkService::getCase(QString caseId) {
  const Json reply = co_await _request(QStringLiteral("case"), Json{{"caseId", json::str(caseId)}});
  co_return EnterpriseCase::fromJson(reply);
}

QCoro::Task<Json> EnterpriseWorkService::formRecord(QString id) {
  const Json reply = co_await _request(QStringLiteral("record"), Json{{"id", json::str(id)}});
  const Json *record = json::find(reply, "formRecord");
  // The id must be the same JSON string: asked for "7", a reply with the number 7 is refused.
  // "formSnapshot" and "values" must be objects, and a record with a "generationKey" must carry
  // "manualSupplements" as an object too. The order of the && chain matters, as the pointers are
  // tested before they are dereferenced.
  const bool complete = record != nullptr && record->is_object() && json::find(*record, "id") != nullptr &&
                        *json::find(*record, "id") == json::str(id) && isObjectAt(*record, "formSnapshot") &&
                        isObjectAt(*record, "values") &&
                        (presentValue(*record, "generationKey") == nullptr || isObjectAt(*record, "manualSupplements"));
  if (!complete) throw EnterpriseWorkException(QString::fromUtf16(kFormRecordIncompleteText), 502);
  co_return *record;
}

QCoro::Task<Json> EnterpriseWorkService::loadAutomaticSource(QString objectId, QString objectType, QString recordId,
                                                             std::optional<QString> formRecordId) {
  Json fields{{"recordId", json::str(recordId)},
              {"domain", "operations"},
              {"objectType", json::str(objectType)},
              {"objectId", json::str(objectId)}};
  putOptional(fields, "formRecordId", formRecordId);
  co_return co_await _request(QStringLiteral("automatic_source"), std::move(fields));
}

QCoro::Task<Json> EnterpriseWorkService::routineTask(QString routineTaskId) {
  co_return co_await _request(QStringLiteral("routine_task"), Json{{"routineTaskId", json::str(routineTaskId)}});
}

QCoro::Task<Json> EnterpriseWorkService::periodRecords(QString fingerprint, QString summaryId) {
  co_return co_await _request(QStringLiteral("period_records"),
                              Json{{"summaryId", json::str(summaryId)}, {"fingerprint", json::str(fingerprint)}});
}

// The reading side of resourceVisibility(): its action name is fixed and, as a GET, it leaves the
// cached workbench alone unless the authorisation is refused.
QCoro::Task<Json> EnterpriseWorkService::readResourceVisibility(QString resourceKind, QString resourceId) {
  co_return co_await _request(QStringLiteral("resource_visibility"),
                              Json{{"resourceKind", json::str(resourceKind)}, {"resourceId", json::str(resourceId)}});
}

QCoro::Task<Json> EnterpriseWorkService::resourceRequest(QString requestCaseId) {
  co_return co_await _request(QStringLiteral("resource_request"), Json{{"requestCaseId", json::str(requestCaseId)}});
}

QCoro::Task<Json> EnterpriseWorkService::listSmartCreateJobs(QString domain) {
  co_return co_await _request(QStringLiteral("smart_jobs"), Json{{"domain", json::str(domain)}});
}

QCoro::Task<Json> EnterpriseWorkService::readSmartCreateJob(QString jobId) {
  co_return co_await _request(QStringLiteral("smart_job"), Json{{"jobId", json::str(jobId)}});
}

QCoro::Task<Json> EnterpriseWorkService::loadFacilityMatrix(QDateTime startDate, QDateTime endDate, qint64 offset) {
  // The page size is fixed, so the caller steps offset by 50: 0 asks for the first page, 50 for
  // the second. The times of day in both dates are cut off.
  co_return co_await _request(QStringLiteral("facility_matrix"), Json{{"startDate", json::str(dayOf(startDate))},
                                                                       {"endDate", json::str(dayOf(endDate))},
                                                                       {"limit", 50},
                                                                       {"offset", offset}});
}

// --- Writes.

QCoro::Task<Json> EnterpriseWorkService::saveRecord(Json input) {
  // Read before input is moved into the request, after which its content can't be relied on.
  const std::optional<QString> sentId = textForm(json::find(input, "id"));
  const Json reply = co_await _request(QStringLiteral("save_record"), std::move(input), true);
  // A new record (no id sent) takes whatever id the server gives.
  if (sentId && !sentId->isEmpty() && *sentId != textForm(json::find(reply, "id"))) {
    // Reached as well when the reply has no id at all. The server has answered "ok" by now, so the
    // workbench is dropped and the write counted already; the error only keeps the caller from
    // adopting the reply.
    throw EnterpriseWorkException(QString::fromUtf16(kRecordChangedText), 409);
  }
  // The same rule as in formRecord(), here for the record as saved; the text tells the user to
  // keep the input and try again.
  if (presentValue(reply, "generationKey") != nullptr && !isObjectAt(reply, "manualSupplements")) {
    throw EnterpriseWorkException(QString::fromUtf16(kSupplementsInvalidText), 502);
  }
  co_return reply;
}

QCoro::Task<Json> EnterpriseWorkService::markRecordRead(QString id, qint64 revision) {
  const auto life = m_life.guard();
  const Json reply =
      co_await _request(QStringLiteral("read_record"), Json{{"id", json::str(id)}, {"revision", revision}}, true);
  const Json *unread = json::find(reply, "unread");
  // The guard comes first: once the service is destroyed, neither m_disposed nor m_recordReads may
  // be read. A reply without a boolean "unread" says nothing about the read state, so it is
  // returned but not announced.
  if (life && !m_disposed && unread != nullptr && unread->is_boolean()) {
    Json state = reply;
    // The sent id and revision replace whatever the reply holds under these keys, so a listener
    // can tell which record and revision the state answers, even when calls overlap.
    state["id"] = json::str(id);
    state["requestedRevision"] = revision;
    m_recordReads->set(std::move(state));
  }
  co_return reply;
}

QCoro::Task<Json> EnterpriseWorkService::reviewRecordRevision(QString decision, qint64 expectedRevision, QString id,
                                                              QString reason, QString requestId) {
  Json fields{{"id", json::str(id)},
              {"expectedRevision", expectedRevision},
              {"decision", json::str(decision)},
              {"reason", json::str(reason)}};
  // An empty id must stay out: _request() looks only for the key, so "" would be sent as it is and
  // no fresh one made.
  if (!requestId.isEmpty()) fields["requestId"] = json::str(requestId);
  co_return co_await _request(QStringLiteral("review_record_revision"), std::move(fields), true);
}

// Three QString parameters stand side by side; a mix-up compiles, so match them by name with the
// keys below.
QCoro::Task<Json> EnterpriseWorkService::reviewPeriod(QString fingerprint, QString reason, QString summaryId) {
  co_return co_await _request(
      QStringLiteral("review_period"),
      Json{{"summaryId", json::str(summaryId)}, {"fingerprint", json::str(fingerprint)}, {"reason", json::str(reason)}},
      true);
}

QCoro::Task<Json> EnterpriseWorkService::prepareCaseFromFinding(Json finding, QString domain,
                                                                std::optional<QString> objectId,
                                                                std::optional<QString> objectType) {
  // The finding keeps a level of its own, so a key such as "domain" inside it cannot collide with
  // the fields beside it.
  Json fields{{"finding", std::move(finding)}, {"domain", json::str(domain)}};
  putOptional(fields, "objectType", objectType);
  putOptional(fields, "objectId", objectId);
  co_return co_await _request(QStringLiteral("prepare_case"), std::move(fields), true);
}

QCoro::Task<EnterpriseCase> EnterpriseWorkService::createCase(Json payload) {
  // The payload's keys become top-level fields; "action", "contextId" and "enterpriseId" in it are
  // overwritten by _request(), while a "requestId" is kept.
  const Json reply = co_await _request(QStringLiteral("create_case"), std::move(payload), true);
  co_return EnterpriseCase::fromJson(reply);
}

QCoro::Task<EnterpriseCase> EnterpriseWorkService::act(QString caseAction, QString caseId, qint64 expectedRevision,
                                                       Json fields) {
  // The caller's fields go in first, then the arguments, which win: fields with caseId "A" and the
  // argument "B" send "B". "caseAction" is a key apart because _request() sets "action" to
  // "case_action".
  Json sent = json::objectOrEmpty(fields);
  sent["caseId"] = json::str(caseId);
  sent["expectedRevision"] = expectedRevision;
  sent["caseAction"] = json::str(caseAction);
  const Json reply = co_await _request(QStringLiteral("case_action"), std::move(sent), true);
  co_return EnterpriseCase::fromJson(reply);
}

QCoro::Task<Json> EnterpriseWorkService::resourceVisibility(QString action, Json payload) {
  static const QSet<QString> kActions{QStringLiteral("request_resource_hide"), QStringLiteral("confirm_resource_hide"),
                                      QStringLiteral("reject_resource_hide"), QStringLiteral("restore_resource"),
                                      QStringLiteral("delete_draft")};
  // The name becomes the endpoint's action itself, so without this check any action could be sent
  // as a write through here. The error reaches the caller when the task is awaited, as the throw
  // happens inside a coroutine.
  if (!kActions.contains(action)) throw api::ArgumentError(QStringLiteral("action"), action);
  co_return co_await _request(action, std::move(payload), true);
}

QCoro::Task<Json> EnterpriseWorkService::saveProject(Json payload) {
  co_return co_await _request(QStringLiteral("save_project"), std::move(payload), true);
}

QCoro::Task<Json> EnterpriseWorkService::saveAsset(Json payload) {
  co_return co_await _request(QStringLiteral("save_asset"), std::move(payload), true);
}

QCoro::Task<Json> EnterpriseWorkService::saveBusinessEntry(Json payload) {
  co_return co_await _request(QStringLiteral("save_business_entry"), std::move(payload), true);
}

QCoro::Task<Json> EnterpriseWorkService::createSmartCreateJob(QString domain, QList<qint64> fileIds, QString requestId) {
  Json ids = Json::array();
  // Pushed as qint64, so the ids 7 and 9 travel as [7,9] and not as texts. The caller's requestId
  // takes the place of the one _request() would make, so a repeated call can carry the same one.
  for (qint64 id : fileIds) ids.push_back(id);
  co_return co_await _request(QStringLiteral("create_smart_job"),
                              Json{{"domain", json::str(domain)}, {"fileIds", ids}, {"requestId", json::str(requestId)}},
                              true);
}

QCoro::Task<Json> EnterpriseWorkService::saveSmartCreateProject(qint64 expectedRevision, Json fields, QString jobId,
                                                                QString projectId) {
  // The edited values stay nested under "fields", unlike in act(), so none of them can replace
  // jobId or expectedRevision.
  co_return co_await _request(QStringLiteral("save_smart_project"),
                              Json{{"jobId", json::str(jobId)},
                                   {"expectedRevision", expectedRevision},
                                   {"projectId", json::str(projectId)},
                                   {"fields", json::objectOrEmpty(fields)}},
                              true);
}

QCoro::Task<Json> EnterpriseWorkService::confirmSmartCreateProjects(qint64 expectedRevision, QString jobId,
                                                                    QStringList projectIds) {
  co_return co_await _request(
      QStringLiteral("confirm_smart_projects"),
      Json{{"jobId", json::str(jobId)}, {"expectedRevision", expectedRevision}, {"projectIds", textList(projectIds)}},
      true);
}

// --- Recording transcription on the AI service.

QCoro::Task<Json> EnterpriseWorkService::transcribeRecording(std::optional<QString> caseId, QString domain,
                                                             qint64 fileId, QString objectId, QString objectType,
                                                             bool retry) {
  Json fields{{"domain", json::str(domain)},
              {"objectType", json::str(objectType)},
              {"objectId", json::str(objectId)},
              {"fileId", fileId}};
  putOptional(fields, "caseId", caseId);
  fields["retry"] = retry;
  co_return co_await _recordingRequest(std::move(fields), true);
}

QCoro::Task<Json> EnterpriseWorkService::recordingTranscriptionStatus(std::optional<QString> caseId, QString domain,
                                                                      qint64 fileId, QString objectId,
                                                                      QString objectType) {
  Json fields{{"domain", json::str(domain)},
              {"objectType", json::str(objectType)},
              {"objectId", json::str(objectId)},
              {"fileId", fileId}};
  putOptional(fields, "caseId", caseId);
  // The address is the one transcribeRecording() uses; the GET and the absent "retry" make this
  // the status query.
  co_return co_await _recordingRequest(std::move(fields), false);
}

// A path apart from _request(): the fields carry no action and no contextId, which goes only in
// the header, and the reply has no "status" and "data" envelope. Neither the workbench nor the
// write count is touched. After the await only locals are used, so no life guard is needed.
QCoro::Task<Json> EnterpriseWorkService::_recordingRequest(Json fields, bool post) {
  if (m_disposed) throw net::HttpError(net::HttpFailure::Cancelled, QStringLiteral("enterprise work service disposed"));
  fields["enterpriseId"] = json::str(m_enterpriseId);
  // Kept as the number the caller gave: in a GET the query carries it as text, yet the reply's
  // file_id must equal this number.
  const Json sentFileId = fields["fileId"];

  net::HttpRequest request;
  request.url = QUrl(m_aiBaseUrl + QStringLiteral("/enterprise-recordings/transcribe"));
  request.timeout = kRequestLimit;
  request.scope = scope();
  request.setHeader("Authorization", "Bearer " + m_token.toUtf8());
  request.setHeader("X-VEltro-Identity-Context", m_contextId.toUtf8());
  request.setHeader("Content-Type", "application/json; charset=utf-8");
  if (post) {
    request.method = "POST";
    request.body = net::HttpBody::bytes(json::dumpCompact(fields), "application/json; charset=utf-8");
  } else {
    request.method = "GET";
    request.url.setQuery(QString::fromLatin1(queryOf(fields)), QUrl::StrictMode);
  }

  const net::HttpResponse response = co_await net::HttpClient::shared().send(std::move(request));
  const std::optional<Json> reply = json::tryParse(QByteArrayView(response.body));
  // The body is read before the status is looked at: an HTML error page ends here with its HTTP
  // status as the code, while readable JSON that is no object ends one line below with 502.
  if (!reply) throw EnterpriseWorkException(QString::fromUtf16(kTranscriptionUnreadableText), response.status);
  if (!reply->is_object()) throw EnterpriseWorkException(QString::fromUtf16(kTranscriptionShapeText), 502);
  if (response.status < 400) {
    const Json *state = json::find(*reply, "state");
    const Json *fileId = json::find(*reply, "file_id");
    // The same number: a text "7" is another source than the file 7.
    if (state == nullptr || !state->is_string() || fileId == nullptr || !fileId->is_number() || *fileId != sentFileId) {
      throw EnterpriseWorkException(QString::fromUtf16(kTranscriptionMismatchText), 502);
    }
    co_return *reply;
  }
  QString message = QString::fromUtf16(kTranscriptionFailedText);
  // A text in "detail" is taken first, then a text in its "message", else the default stays:
  // {"detail": {"message": "busy"}} shows "busy".
  if (const Json *detail = json::find(*reply, "detail")) {
    if (detail->is_string()) {
      message = json::qstr(detail->get_ref<const std::string &>());
    } else if (const Json *inner = json::find(*detail, "message"); inner != nullptr && inner->is_string()) {
      message = json::qstr(inner->get_ref<const std::string &>());
    }
  }
  throw EnterpriseWorkException(message, response.status);
}

// --- Other subsystems.

QCoro::Task<QString> EnterpriseWorkService::shareHtmlDocument(QString html, QString title, int days,
                                                              std::optional<QString> password) {
  if (m_disposed) throw net::HttpError(net::HttpFailure::Cancelled, QStringLiteral("enterprise work service disposed"));
  if (!m_neighbours.governmentWorkspace) unavailable();
  const auto life = m_life.guard();
  GovernmentWorkspaceService::Config config;
  config.contextId = m_contextId;
  // `life` first: the service is not read once it is gone.
  config.isActive = [life, this] { return life.holds() && !m_disposed; };
  config.token = m_token;
  config.client = scope();
  config.endpoint = m_baseUrl + QStringLiteral("/government_workspace.php");
  // The coroutine frame owns the client, so it lives through both awaits and goes when this call
  // ends. From here on the body reads only locals and parameters, since the service may be
  // destroyed at either await; isActive alone looks back, behind its guard.
  std::unique_ptr<GovernmentWorkspaceService> workspace = m_neighbours.governmentWorkspace(std::move(config));

  // The title is the saved section's body; the HTML travels only in the source metadata.
  const Json saved = co_await workspace->saveStandaloneResult(
      title, QStringLiteral("企业工作文档"),
      Json{{"source_type", "enterprise_html_snapshot"}, {"html_snapshot", json::str(html)}}, title);
  // The saved version's id sits at result.version_id; sharing works on that id, so the save has to
  // come first.
  const QString versionId = textForm(objectValue(saved, "result"), "version_id");
  const Json published = co_await workspace->shareHtml(versionId, password, days);
  const QUrl link(textForm(published, "url"), QUrl::StrictMode);
  // A relative path such as "/s/7" has neither scheme nor host and fails here, as does a plain
  // http link. The sharing call has already been answered by then; the error only withholds the
  // link.
  if (!link.isValid() || link.scheme() != u"https" || link.host().isEmpty()) {
    throw EnterpriseWorkException(QString::fromUtf16(kShareLinkInvalidText), 502);
  }
  co_return link.toString();
}

QCoro::Task<QList<Json>> EnterpriseWorkService::loadAssetHistory(QDateTime from, QDateTime to) {
  if (!m_neighbours.smartDevices) unavailable();
  std::unique_ptr<SmartDeviceService> devices = m_neighbours.smartDevices(m_contextId, m_token);
  QList<Json> items;
  try {
    // Enterprise "42" is asked for as "app_org_42".
    items = co_await devices->assetHistory(QStringLiteral("app_org_") + m_enterpriseId, from, to);
  } catch (...) {
    // The client's dispose() has to run on both ways out; the bare throw passes the original error
    // on.
    devices->dispose();
    throw;
  }
  devices->dispose();
  co_return items;
}

// This is no coroutine, so a missing factory throws at the call itself. The repository gets the
// scope as a bare pointer: where the service owns the scope, the repository must not use it after
// the service is destroyed.
std::unique_ptr<EnterpriseOperationReports420Repository> EnterpriseWorkService::operationReports() {
  if (!m_neighbours.operationReports) unavailable();
  // Filled by position with four QStrings in a row, so the order must follow Config; a swap would
  // compile unnoticed.
  return m_neighbours.operationReports({m_baseUrl, m_contextId, m_enterpriseId, m_token, scope()});
}

}  // namespace veltro::work
