// The AI chat's data model.

#include "chat/models/ai_chat_models.h"

#include "eia/models/eia_review_links.h"

#include "foundation/config/build_config.h"
#include "foundation/text/date_time.h"
#include "foundation/text/text_patterns.h"
#include "chat/models/ai_chat_text.h"

#include <QHash>
#include <QSet>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include "foundation/text/shared_texts.h"

namespace veltro::chat {

namespace {

using json::firstNonNull;
using json::toText;

// The key lists of these readers name the accepted spellings in order of preference, so a server
// row and a saved row can go through the same code. A missing value becomes an empty string, and
// surrounding blanks are removed.
QString text(const Json &row, std::initializer_list<std::string_view> keys) {
  return toText(firstNonNull(row, keys)).trimmed();
}

// A missing number becomes 0 by default; callers test file ids with "> 0" for that reason. Use
// optionalInteger where absent and 0 must stay apart, as for a size.
qint64 integer(const Json &row, std::initializer_list<std::string_view> keys, qint64 fallback = 0) {
  return json::toInt(firstNonNull(row, keys), fallback);
}

std::optional<qint64> optionalInteger(const Json &row, std::initializer_list<std::string_view> keys) {
  return json::integerValue(firstNonNull(row, keys));
}

bool flag(const Json &row, std::initializer_list<std::string_view> keys, bool fallback = false) {
  return json::toBool(firstNonNull(row, keys)).value_or(fallback);
}

// Missing and unreadable times both become an invalid QDateTime, which timeJson writes back as
// null, so an unset time survives saving and loading as unset.
QDateTime timeOf(const Json &row, std::initializer_list<std::string_view> keys) {
  const QString value = text(row, keys);
  if (value.isEmpty()) return {};
  return veltro::time::parseIsoLenient(value).value_or(QDateTime());
}

Json timeJson(const QDateTime &value) {
  return value.isValid() ? json::str(veltro::time::toIsoUtc(value)) : Json();
}

void putText(Json &out, const char *key, const QString &value) {
  out[key] = json::str(value);
}

// Anything but an array gives an empty list, and items that are not strings are skipped rather
// than converted.
QStringList textList(const Json *value) {
  QStringList out;
  if (value == nullptr || !value->is_array()) return out;
  for (const Json &item : *value) {
    if (item.is_string()) out << json::qstr(item.get<std::string>());
  }
  return out;
}

// Uses the enum's numeric value as the index into its name table. at() throws std::out_of_range
// for an enum value without a name.
template <typename Enum, std::size_t N>
QString nameOf(Enum value, const std::array<const char16_t *, N> &names) {
  return QString::fromUtf16(names.at(static_cast<std::size_t>(value)));
}

// The reverse lookup: the index of the matching name is cast back to the enum. The comparison is
// exact and case-sensitive, so callers trim or change case first where they need to.
template <typename Enum, std::size_t N>
std::optional<Enum> byName(const QString &name, const std::array<const char16_t *, N> &names) {
  for (std::size_t i = 0; i < N; ++i) {
    if (name == QStringView(names[i])) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

// The tables below must list the names in the order of their enums, since nameOf and byName
// convert by position. The names are also written into saved cards: after a renaming, a stored
// status would load as ready, and a stored kind would be refused by AiChatWorkflow::fromJson.
constexpr std::array<const char16_t *, 11> kStatusNames = {
    u"ready",     u"registrationFailed", u"pollingFailed", u"queued",    u"running",  u"waitingUser",
    u"quotaRequired", u"reviewCodeRequired", u"completed", u"failed", u"cancelled"};
constexpr std::array<const char16_t *, 4> kKindNames = {u"eiaReview", u"spreadsheet", u"documentGeneration",
                                                        u"presentationGeneration"};
constexpr std::array<const char16_t *, 3> kActionNames = {u"analyze", u"fill", u"custom"};
constexpr std::array<const char16_t *, 1> kCapabilityNames = {u"vehicle_emissions_v102"};

// Status of a server row ("queued", "processing", "waiting_user", ...) as a card status.
AiChatWorkflowStatus statusOfServer(const QString &raw) {
  // Lower case is for the server spellings only. The last resort compares the raw text, because
  // the card names are camel case and would not match otherwise.
  const QString s = raw.trimmed().toLower();
  if (s == u"queued" || s == u"pending" || s == u"starting") return AiChatWorkflowStatus::queued;
  if (s == u"running" || s == u"processing") return AiChatWorkflowStatus::running;
  if (s == u"waiting_user" || s == u"waitinguser" || s == u"awaiting_action" || s == u"awaiting_user")
    return AiChatWorkflowStatus::waitingUser;
  if (s == u"quota_required") return AiChatWorkflowStatus::quotaRequired;
  if (s == u"review_code_required") return AiChatWorkflowStatus::reviewCodeRequired;
  if (s == u"completed" || s == u"succeeded" || s == u"done") return AiChatWorkflowStatus::completed;
  if (s == u"failed" || s == u"error") return AiChatWorkflowStatus::failed;
  if (s == u"cancelled" || s == u"canceled") return AiChatWorkflowStatus::cancelled;
  // A status that neither list knows becomes ready. "declined" is one of these, which is why
  // isDeclinedProjectProposal reads serverStatus and not the card status.
  return aiChatWorkflowStatusByName(raw.trimmed()).value_or(AiChatWorkflowStatus::ready);
}

std::optional<AiChatWorkflowKind> kindOfServer(const QString &raw) {
  // Several server types fold into one kind: "spreadsheet_analysis" and "spreadsheet_fill" are
  // both spreadsheet cards, and the difference is carried by the action. No value means unknown,
  // which fromBackendJson turns into an error.
  const QString s = raw.trimmed().toLower();
  if (s == u"spreadsheet" || s == u"spreadsheet_analysis" || s == u"spreadsheet_fill") return AiChatWorkflowKind::spreadsheet;
  if (s == u"eia_review" || s == u"eiareview" || s == u"eia") return AiChatWorkflowKind::eiaReview;
  if (s == u"document" || s == u"document_generation" || s == u"documentgeneration")
    return AiChatWorkflowKind::documentGeneration;
  if (s == u"presentation" || s == u"presentation_generation" || s == u"presentationgeneration")
    return AiChatWorkflowKind::presentationGeneration;
  return std::nullopt;
}

QStringList allowedTypes(const QString &extension) {
  // Keyed by lower-case extension. The office formats that are zip containers also accept
  // application/zip, since a server may report the container's type.
  static const QHash<QString, QStringList> kTypes = {
      {QStringLiteral("xlsx"), {QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"), QStringLiteral("application/zip")}},
      {QStringLiteral("xlsm"), {QStringLiteral("application/vnd.ms-excel.sheet.macroenabled.12"), QStringLiteral("application/zip")}},
      {QStringLiteral("xls"), {QStringLiteral("application/vnd.ms-excel")}},
      {QStringLiteral("csv"), {QStringLiteral("text/csv"), QStringLiteral("text/plain"), QStringLiteral("application/csv")}},
      {QStringLiteral("tsv"), {QStringLiteral("text/tab-separated-values"), QStringLiteral("text/plain")}},
      {QStringLiteral("ods"), {QStringLiteral("application/vnd.oasis.opendocument.spreadsheet"), QStringLiteral("application/zip")}},
      {QStringLiteral("pdf"), {QStringLiteral("application/pdf")}},
      {QStringLiteral("docx"), {QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"), QStringLiteral("application/zip")}},
      {QStringLiteral("pptx"), {QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation"), QStringLiteral("application/zip")}},
      {QStringLiteral("md"), {QStringLiteral("text/markdown"), QStringLiteral("text/plain")}},
      {QStringLiteral("txt"), {QStringLiteral("text/plain")}},
      {QStringLiteral("png"), {QStringLiteral("image/png")}},
      {QStringLiteral("jpg"), {QStringLiteral("image/jpeg")}},
      {QStringLiteral("jpeg"), {QStringLiteral("image/jpeg")}},
  };
  const auto found = kTypes.constFind(extension);
  // An empty list means the extension is not supported at all, and the caller refuses the file.
  // Known extensions also accept the generic binary type, added below.
  if (found == kTypes.constEnd()) return {};
  return *found + QStringList{QStringLiteral("application/octet-stream")};
}

bool isOwnHttpsLink(const QString &link) {
  // Strict parsing makes a malformed link invalid instead of repairing it.
  const QUrl url(link, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().toLower() != u"https" || url.host().isEmpty()) return false;
  // Text before an "@" can make a link look as if it led to another host, so links with user info
  // are refused.
  if (!url.userInfo().isEmpty()) return false;
  // port() is -1 when the link names no port; besides that only the https default is accepted. The
  // host must then equal a configured one exactly, so a subdomain does not pass.
  if (url.port() != -1 && url.port() != 443) return false;
  return aiChatServiceHosts().contains(url.host().toLower());
}

// How much result a card carries, for choosing between two completed attempts of one task.
int resultRichness(const AiChatWorkflow &w) {
  // Artifacts weigh 4, charts 2, a summary and a result file 1 each. One artifact, two charts and
  // a summary give 4 + 4 + 1 = 9, which beats two bare artifacts with 8. Only the comparison
  // matters, not the number itself.
  return int(w.artifacts.size()) * 4 + int(w.charts.is_array() ? w.charts.size() : 0) * 2 +
         (w.resultSummary.trimmed().isEmpty() ? 0 : 1) + (w.resultFileId > 0 ? 1 : 0);
}

}  // namespace

QString aiChatWorkflowStatusName(AiChatWorkflowStatus status) { return nameOf(status, kStatusNames); }
std::optional<AiChatWorkflowStatus> aiChatWorkflowStatusByName(const QString &name) {
  return byName<AiChatWorkflowStatus>(name, kStatusNames);
}
QString aiChatWorkflowKindName(AiChatWorkflowKind kind) { return nameOf(kind, kKindNames); }
std::optional<AiChatWorkflowKind> aiChatWorkflowKindByName(const QString &name) {
  return byName<AiChatWorkflowKind>(name, kKindNames);
}
QString aiChatSpreadsheetActionName(AiChatSpreadsheetAction action) { return nameOf(action, kActionNames); }
std::optional<AiChatSpreadsheetAction> aiChatSpreadsheetActionByName(const QString &name) {
  return byName<AiChatSpreadsheetAction>(name, kActionNames);
}
QString aiChatDeterministicCapabilityName(AiChatDeterministicCapability capability) {
  return nameOf(capability, kCapabilityNames);
}
std::optional<AiChatDeterministicCapability> aiChatDeterministicCapabilityByName(const QString &name) {
  return byName<AiChatDeterministicCapability>(name, kCapabilityNames);
}

// ---- files and artifacts ----

Json AiChatWorkflowFile::toJson() const {
  Json out = Json::object();
  out["file_id"] = fileId;
  putText(out, "name", name);
  putText(out, "classification", classification);
  return out;
}

AiChatWorkflowFile AiChatWorkflowFile::fromJson(const Json &row) {
  // file_id comes before the plain id, so a row that has both is read by its file id and not by
  // the id of the row.
  return {integer(row, {"file_id", "fileId", "id"}), text(row, {"name", "file_name", "fileName"}),
          text(row, {"classification", "category"})};
}

Json AiChatWorkflowArtifact::toJson() const {
  Json out = Json::object();
  putText(out, "name", name);
  // Null is written for an absent id or size, so fromJson restores it as absent and not as 0.
  out["file_id"] = fileId ? Json(*fileId) : Json();
  putText(out, "artifact_id", artifactId);
  putText(out, "download_url", downloadUrl);
  putText(out, "content_type", contentType);
  out["size"] = size ? Json(*size) : Json();
  return out;
}

AiChatWorkflowArtifact AiChatWorkflowArtifact::fromJson(const Json &row) {
  AiChatWorkflowArtifact a;
  a.name = text(row, {"name", "file_name", "fileName"});
  a.fileId = optionalInteger(row, {"file_id", "fileId"});
  a.artifactId = text(row, {"artifact_id", "artifactId", "id"});
  a.downloadUrl = text(row, {"download_url", "downloadUrl", "url"});
  a.contentType = text(row, {"content_type", "contentType", "mime_type", "mimeType"});
  a.size = optionalInteger(row, {"size", "size_bytes", "sizeBytes"});
  return a;
}

// Checks name, size and type, not the content. "a.pdf" with text/html is refused, "a.xlsx" with
// application/zip passes, and a name without an extension is refused. A missing size or a blank
// type passes, so then the extension alone decides.
bool isSafeAiChatWorkflowArtifactMetadata(const AiChatWorkflowArtifact &artifact) {
  const qsizetype dot = artifact.name.lastIndexOf(u'.');
  if (dot < 0) return false;
  const QStringList allowed = allowedTypes(artifact.name.mid(dot + 1).toLower());
  if (allowed.isEmpty()) return false;
  // The limit is inclusive: 134217728 bytes is 128 * 1024 * 1024.
  if (artifact.size && (*artifact.size < 0 || *artifact.size > 134217728)) return false;
  const QString type = artifact.contentType.toLower().section(u';', 0, 0).trimmed();
  return type.isEmpty() || allowed.contains(type);
}

// Accepts a link when its scheme, host and path all fit. User info is refused first; the host must
// be a configured service host or belong to the web host's domain, and the path must contain an
// EIA review folder.
bool isOfficialVeltroEiaResultUri(const QString &link) {
  const QUrl url(link.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || !url.userInfo().isEmpty()) return false;
  // Plain http only for the development service's configured loopback origin.
  if (url.scheme().toLower() != u"https" && !eia::resolveSafeEiaReviewResultUri(link.trimmed())) return false;
  // Still needed after the line above, which lets a link through on the resolver's word: whatever
  // that accepts, schemes other than http and https end here.
  if (url.scheme().toLower() != u"https" && url.scheme().toLower() != u"http") return false;
  const QString host = url.host().toLower();
  if (host.isEmpty()) return false;
  QString brand = QUrl(BuildConfig::webHost()).host().toLower();
  if (brand.startsWith(u"www.")) brand = brand.mid(4);
  const bool ours = aiChatServiceHosts().contains(host) || (!brand.isEmpty() && (host == brand || host.endsWith(u'.' + brand)));
  if (!ours) return false;
  const QString path = url.path().toLower();
  return path.contains(u"/eia_review/") || path.contains(u"/eia-review/");
}

// The hosts of the three configured addresses, lower-cased and without duplicates. An address
// without a host is skipped, so an empty setting adds no empty host that a link without one could
// match.
QStringList aiChatServiceHosts() {
  QStringList hosts;
  for (const QString &base : {BuildConfig::apiBase(), BuildConfig::aiBase(), BuildConfig::webHost()}) {
    const QString host = QUrl(base).host().toLower();
    if (!host.isEmpty() && !hosts.contains(host)) hosts << host;
  }
  return hosts;
}

// ---- workflow cards ----

AiChatWorkflow AiChatWorkflow::copyWith(const Changes &c) const {
  // Starts from a full copy, so fields without a change keep their value, and so do fields that
  // Changes does not offer here, such as the task id and the artifacts.
  AiChatWorkflow copy = *this;
  if (c.chatSessionId) copy.chatSessionId = *c.chatSessionId;
  if (c.contextId) copy.contextId = *c.contextId;
  if (c.errorMessage) copy.errorMessage = *c.errorMessage;
  if (c.files) copy.files = *c.files;
  if (c.nextRegistrationAttemptAt) copy.nextRegistrationAttemptAt = *c.nextRegistrationAttemptAt;
  // An unset optional already means "no change", so emptying the time needs its own flag. It runs
  // after the assignment above, so clearing wins when both are given.
  if (c.clearNextRegistrationAttemptAt) copy.nextRegistrationAttemptAt.reset();
  if (c.progress) copy.progress = std::isfinite(*c.progress) ? std::clamp(*c.progress, 0.0, 1.0) : 0.0;
  if (c.recognitionPrompt) copy.recognitionPrompt = *c.recognitionPrompt;
  if (c.registrationAttempts) copy.registrationAttempts = *c.registrationAttempts;
  if (c.requirement) copy.requirement = *c.requirement;
  if (c.retryGeneration) copy.retryGeneration = *c.retryGeneration;
  if (c.spreadsheetAction) copy.spreadsheetAction = *c.spreadsheetAction;
  if (c.status) copy.status = *c.status;
  if (c.statusText) copy.statusText = *c.statusText;
  if (c.workspaceId) copy.workspaceId = *c.workspaceId;
  if (c.workspaceName) copy.workspaceName = *c.workspaceName;
  // Set even when no change was given. Between two copies with the same creation time,
  // isAiChatWorkflowAttemptNewer picks the later update, so an edited copy outranks its source
  // unless the richness of completed results decides first.
  copy.updatedAt = QDateTime::currentDateTimeUtc();
  return copy;
}

double AiChatWorkflow::normalizedProgress() const {
  // The finite test must come first, because std::clamp passes NaN through unchanged. Infinity
  // becomes 0 here, not 1.
  return std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
}

bool AiChatWorkflow::isAwaitingProjectConfirmation() const {
  // Both tests of a project proposal read the server's own word. The card status is coarser:
  // "awaiting_action" and "waiting_user" both become waitingUser there.
  return capability.has_value() && serverStatus == u"awaiting_action";
}

bool AiChatWorkflow::isDeclinedProjectProposal() const {
  return capability.has_value() && serverStatus == u"declined";
}

bool AiChatWorkflow::isTerminal() const {
  // The declined case is named separately because its card status is not one of the three final
  // ones: statusOfServer maps "declined" to ready.
  return isDeclinedProjectProposal() || status == AiChatWorkflowStatus::completed ||
         status == AiChatWorkflowStatus::failed || status == AiChatWorkflowStatus::cancelled;
}

bool AiChatWorkflow::shouldPollForServerUpdates() const {
  // Ordinary cards are polled until they are final. Cards with a capability are polled only while
  // the server is working, so a proposal that waits for the user's confirmation causes no
  // requests.
  if (!capability) return !isTerminal();
  return serverStatus == u"starting" || serverStatus == u"queued" || serverStatus == u"running" ||
         serverStatus == u"processing";
}

// Two sources, and the first one is exclusive: once the artifact list has entries, the single
// result file is ignored, even if all of the entries are filtered out.
QList<AiChatWorkflowArtifact> AiChatWorkflow::downloadableArtifacts() const {
  QList<AiChatWorkflowArtifact> out;
  if (!artifacts.isEmpty()) {
    for (const AiChatWorkflowArtifact &a : artifacts) {
      if (!isSafeAiChatWorkflowArtifactMetadata(a)) continue;
      // An artifact without a link stays in the list; a link that is present must lead to one of
      // the configured hosts over https.
      if (!a.downloadUrl.trimmed().isEmpty() && !isOwnHttpsLink(a.downloadUrl.trimmed())) continue;
      out << a;
    }
    return out;
  }
  if (resultFileId > 0 || !resultFileName.trimmed().isEmpty()) {
    AiChatWorkflowArtifact result;
    result.name = aiChatDisplayFileName(resultFileName, QStringLiteral("结果文件"));
    if (resultFileId > 0) result.fileId = resultFileId;
    // The artifact built here has neither size nor type, so the check comes down to the extension
    // of its name.
    if (isSafeAiChatWorkflowArtifactMetadata(result)) out << result;
  }
  return out;
}

// Reads a server row, with camel case and snake case spellings. It throws AiChatFormatError for an
// unknown kind or capability, so callers that read a list must catch it for each row if the other
// rows are to survive, as ChatMessage::fromJson does.
AiChatWorkflow AiChatWorkflow::fromBackendJson(const Json &row, const QString &stableId) {
  const QString type = text(row, {"workflowType", "workflow_type", "type", "kind"});
  const auto kind = kindOfServer(type);
  if (!kind) throw AiChatFormatError("Unsupported backend workflow type");
  AiChatWorkflow w;
  w.kind = *kind;
  const QString capability = text(row, {"capability", "capability_id", "capabilityId"});
  if (!capability.isEmpty()) {
    w.capability = aiChatDeterministicCapabilityByName(capability);
    // An unknown capability is refused and not dropped: without it the card would count as an
    // ordinary one, and the rules for polling and confirming would change.
    if (!w.capability) throw AiChatFormatError("Unsupported deterministic capability");
  }
  w.taskId = text(row, {"workflowId", "workflow_id", "id"});
  // The caller's stable id keeps a card's identity across server updates; without one the task id
  // serves.
  w.id = stableId.trimmed().isEmpty() ? w.taskId : stableId.trimmed();
  // Kept in lower case beside the mapped status, because the proposal and polling rules compare it
  // with lower-case words.
  w.serverStatus = text(row, {"status"}).toLower();
  w.status = statusOfServer(w.serverStatus);
  w.progress = json::toDouble(firstNonNull(row, {"progress"}), 0);
  // 45 becomes 0.45, while 1 is read as the complete fraction and stays 1. A value above 100, such
  // as 250, is not divided and is limited to 1 by the next line.
  if (w.progress > 1 && w.progress <= 100) w.progress /= 100;  // some rows give percent
  w.progress = w.normalizedProgress();
  w.statusText = text(row, {"statusText", "status_text", "message"});
  w.progressStage = text(row, {"progressStage", "progress_stage", "stage"});
  w.projectName = text(row, {"projectName", "project_name"});
  w.externalProjectId = text(row, {"externalProjectId", "external_project_id"});
  w.recognitionPrompt = text(row, {"prompt", "recognitionPrompt", "recognition_prompt"});
  w.spreadsheetAction = aiChatSpreadsheetActionByName(text(row, {"mode"}).toLower());
  w.requirement = text(row, {"requirement"});
  w.contextId = text(row, {"contextId", "context_id"});
  w.chatSessionId = text(row, {"chatSessionId", "chat_session_id"});
  w.workspaceId = text(row, {"workspaceId", "workspace_id"});
  w.workspaceName = text(row, {"workspaceName", "workspace_name"});
  w.eiaProjectId = text(row, {"eiaProjectId", "eia_project_id"});
  w.artifactVersion = int(integer(row, {"artifactVersion", "artifact_version"}));
  w.attempt = int(integer(row, {"attempt"}));
  // The single file fields are a fallback for rows without a files array. An array that is present
  // but empty means no files, and the fallback is not tried.
  if (const Json *files = firstNonNull(row, {"files"}); files != nullptr && files->is_array()) {
    for (const Json &f : *files) {
      if (f.is_object()) w.files << AiChatWorkflowFile::fromJson(f);
    }
  } else if (const qint64 fileId = integer(row, {"fileId", "file_id"}); fileId > 0) {
    w.files << AiChatWorkflowFile{fileId, text(row, {"fileName", "file_name"}), text(row, {"classification"})};
  }
  if (const Json *list = firstNonNull(row, {"artifacts"}); list != nullptr && list->is_array()) {
    for (const Json &a : *list) {
      if (a.is_object()) w.artifacts << AiChatWorkflowArtifact::fromJson(a);
    }
  }
  if (const Json *charts = firstNonNull(row, {"charts"}); charts != nullptr && charts->is_array()) w.charts = *charts;
  // Read without trimming, unlike the other texts, so the summary keeps its own blanks and line
  // breaks.
  w.resultSummary = toText(firstNonNull(row, {"resultSummary", "result_summary", "summary"}));
  w.resultFileName = text(row, {"resultFileName", "result_file_name"});
  w.resultFileId = integer(row, {"resultFileId", "result_file_id"});
  w.confirmationToken = text(row, {"confirmationToken", "confirmation_token"});
  if (const Json *outline = firstNonNull(row, {"outline"}); outline != nullptr && outline->is_object()) w.outline = *outline;
  w.errorMessage = text(row, {"errorMessage", "error_message", "error"});
  w.createdAt = timeOf(row, {"createdAt", "created_at"});
  w.updatedAt = timeOf(row, {"updatedAt", "updated_at"});
  return w;
}

// The saved form, read back by fromJson with the same snake case keys. A new field must be added
// to both or it is lost on reload. "kind" and "task_id" are written even when blank, and
// ChatMessage::fromJson recognises a saved card by these two keys.
Json AiChatWorkflow::toJson() const {
  Json out = Json::object();
  putText(out, "id", id);
  putText(out, "kind", aiChatWorkflowKindName(kind));
  Json fileList = Json::array();
  for (const auto &f : files) fileList.push_back(f.toJson());
  out["files"] = fileList;
  putText(out, "status", aiChatWorkflowStatusName(status));
  // Normalised before writing, since JSON cannot represent NaN or infinity.
  out["progress"] = normalizedProgress();
  putText(out, "status_text", statusText);
  out["capability_id"] = capability ? json::str(aiChatDeterministicCapabilityName(*capability)) : Json();
  putText(out, "server_status", serverStatus);
  putText(out, "progress_stage", progressStage);
  putText(out, "project_name", projectName);
  putText(out, "external_project_id", externalProjectId);
  putText(out, "recognition_prompt", recognitionPrompt);
  out["registration_attempts"] = registrationAttempts;
  out["next_registration_attempt_at"] = nextRegistrationAttemptAt ? timeJson(*nextRegistrationAttemptAt) : Json();
  out["retry_generation"] = retryGeneration;
  out["spreadsheet_action"] = spreadsheetAction ? json::str(aiChatSpreadsheetActionName(*spreadsheetAction)) : Json();
  putText(out, "requirement", requirement);
  putText(out, "task_id", taskId);
  putText(out, "context_id", contextId);
  putText(out, "chat_session_id", chatSessionId);
  putText(out, "workspace_id", workspaceId);
  putText(out, "workspace_name", workspaceName);
  putText(out, "eia_project_id", eiaProjectId);
  out["artifact_version"] = artifactVersion;
  out["attempt"] = attempt;
  Json artifactList = Json::array();
  for (const auto &a : artifacts) artifactList.push_back(a.toJson());
  out["artifacts"] = artifactList;
  out["charts"] = charts;
  putText(out, "result_summary", resultSummary);
  putText(out, "result_file_name", resultFileName);
  out["result_file_id"] = resultFileId;
  putText(out, "confirmation_token", confirmationToken);
  out["outline"] = outline;
  putText(out, "error_message", errorMessage);
  out["created_at"] = timeJson(createdAt);
  out["updated_at"] = timeJson(updatedAt);
  return out;
}

AiChatWorkflow AiChatWorkflow::fromJson(const Json &row) {
  AiChatWorkflow w;
  w.id = text(row, {"id"});
  const auto kind = aiChatWorkflowKindByName(text(row, {"kind"}));
  // The kind has no sensible default, so an unknown one is an error, whereas an unknown status
  // below falls back to ready.
  if (!kind) throw AiChatFormatError("Unsupported workflow kind");
  w.kind = *kind;
  if (const Json *files = json::find(row, "files"); files != nullptr && files->is_array()) {
    for (const Json &f : *files) {
      if (f.is_object()) w.files << AiChatWorkflowFile::fromJson(f);
    }
  }
  w.status = aiChatWorkflowStatusByName(text(row, {"status"})).value_or(AiChatWorkflowStatus::ready);
  // Saved progress is already a fraction, so there is no percent conversion. NaN passes through
  // the clamp and is set to 0 on the next line; an infinite value has become 0 or 1 by then.
  w.progress = std::clamp(json::toDouble(json::find(row, "progress"), 0), 0.0, 1.0);
  if (!std::isfinite(w.progress)) w.progress = 0;
  w.statusText = text(row, {"status_text"});
  const QString capability = text(row, {"capability_id"});
  if (!capability.isEmpty()) {
    w.capability = aiChatDeterministicCapabilityByName(capability);
    if (!w.capability) throw AiChatFormatError("Unsupported deterministic capability");
  }
  w.serverStatus = text(row, {"server_status"});
  w.progressStage = text(row, {"progress_stage"});
  w.projectName = text(row, {"project_name"});
  w.externalProjectId = text(row, {"external_project_id"});
  w.recognitionPrompt = text(row, {"recognition_prompt"});
  w.registrationAttempts = int(integer(row, {"registration_attempts"}));
  const QDateTime next = timeOf(row, {"next_registration_attempt_at"});
  // The optional stays empty for a missing or unreadable time, so it does not hold an invalid date
  // that would look like a scheduled attempt.
  if (next.isValid()) w.nextRegistrationAttemptAt = next;
  w.retryGeneration = int(integer(row, {"retry_generation"}));
  w.spreadsheetAction = aiChatSpreadsheetActionByName(text(row, {"spreadsheet_action"}));
  w.requirement = text(row, {"requirement"});
  w.taskId = text(row, {"task_id"});
  w.contextId = text(row, {"context_id"});
  w.chatSessionId = text(row, {"chat_session_id"});
  w.workspaceId = text(row, {"workspace_id"});
  w.workspaceName = text(row, {"workspace_name"});
  w.eiaProjectId = text(row, {"eia_project_id"});
  w.artifactVersion = int(integer(row, {"artifact_version"}));
  w.attempt = int(integer(row, {"attempt"}));
  // The list is rebuilt from its maps only; other items are skipped, and a value that is not an
  // array leaves the list empty.
  if (const Json *list = json::find(row, "artifacts"); list != nullptr && list->is_array()) {
    for (const Json &a : *list) {
      if (a.is_object()) w.artifacts << AiChatWorkflowArtifact::fromJson(a);
    }
  }
  if (const Json *charts = json::find(row, "charts"); charts != nullptr && charts->is_array()) w.charts = *charts;
  w.resultSummary = toText(json::find(row, "result_summary"));
  w.resultFileName = text(row, {"result_file_name"});
  w.resultFileId = integer(row, {"result_file_id"});
  w.confirmationToken = text(row, {"confirmation_token"});
  if (const Json *outline = json::find(row, "outline"); outline != nullptr && outline->is_object()) w.outline = *outline;
  w.errorMessage = text(row, {"error_message"});
  w.createdAt = timeOf(row, {"created_at"});
  w.updatedAt = timeOf(row, {"updated_at"});
  return w;
}

AiChatWorkflow aiChatWorkflowFromArtifactWorkflow(const AiArtifactWorkflowJobView &job, const QString &chatSessionId,
                                                  const QString &stableId, const QString &workspaceName) {
  AiChatWorkflow w;
  // The prefix marks an id derived from a job, so it does not equal the bare task id that
  // fromBackendJson uses as a fallback.
  w.id = stableId.trimmed().isEmpty() ? QStringLiteral("artifact_") + job.id : stableId.trimmed();
  w.kind = job.isDocument ? AiChatWorkflowKind::documentGeneration : AiChatWorkflowKind::presentationGeneration;
  struct Mapping {
    const char16_t *job;
    AiChatWorkflowStatus status;
    const char16_t *text;
  };
  // Pairs a job status with the card status and the text shown for it. Names are compared exactly,
  // and a status missing from this table leaves the new card's default status and text in place.
  static constexpr std::array<Mapping, 7> kMappings = {{
      {u"pendingConfirmation", AiChatWorkflowStatus::ready, u"请确认内容大纲"},
      {u"queued", AiChatWorkflowStatus::queued, u"已加入生成队列"},
      {u"processing", AiChatWorkflowStatus::running, u"正在生成"},
      {u"waitingForUser", AiChatWorkflowStatus::waitingUser, u"等待你的确认"},
      {u"completed", AiChatWorkflowStatus::completed, u"文件已生成"},
      {u"failed", AiChatWorkflowStatus::failed, u"生成未完成"},
      {u"cancelled", AiChatWorkflowStatus::cancelled, u"任务已取消"},
  }};
  for (const Mapping &m : kMappings) {
    if (job.status == QStringView(m.job)) {
      w.status = m.status;
      w.statusText = QString::fromUtf16(m.text);
    }
  }
  w.progress = std::isfinite(job.progress) ? std::clamp(job.progress, 0.0, 1.0) : 0.0;
  // Stands in for the file still to be produced, so its id is 0. The extension follows the job
  // type: a job titled "年度总结" is listed as "年度总结.docx" or "年度总结.pptx".
  w.files << AiChatWorkflowFile{0, job.title + (job.isDocument ? QStringLiteral(".docx") : QStringLiteral(".pptx")), {}};
  w.taskId = job.id;
  w.contextId = job.contextId;
  w.artifactVersion = job.artifactVersion;
  w.attempt = job.attempt;
  w.confirmationToken = job.confirmationToken;
  w.outline = job.outline;
  w.errorMessage = job.errorMessage;
  w.createdAt = job.createdAt;
  w.updatedAt = job.updatedAt;
  for (const AiChatWorkflowArtifact &a : job.artifacts) {
    // Copies name, id, type and size but not the file id or the link. With a blank link,
    // downloadableArtifacts judges these entries by their metadata alone.
    AiChatWorkflowArtifact copy;
    copy.name = a.name;
    copy.artifactId = a.artifactId;
    copy.contentType = a.contentType;
    copy.size = a.size;
    w.artifacts << copy;
  }
  // The caller's session outranks the one stored in the job, which is used only when the caller
  // gives a blank one.
  w.chatSessionId = chatSessionId.trimmed().isEmpty() ? job.chatSessionId : chatSessionId.trimmed();
  w.workspaceName = workspaceName;
  return w;
}

bool isAiChatWorkflowAttemptNewer(const AiChatWorkflow &candidate, const AiChatWorkflow &current) {
  // Two blank task ids also count as the same task.
  const bool sameTask = candidate.taskId.trimmed() == current.taskId.trimmed();
  // Two completed reports of one task may differ in how much they carry, and the fuller one wins
  // even if it is older. This keeps a sparse status row from replacing a card that already has its
  // artifacts.
  if (sameTask && candidate.status == AiChatWorkflowStatus::completed &&
      current.status == AiChatWorkflowStatus::completed) {
    const int a = resultRichness(candidate);
    const int b = resultRichness(current);
    if (a != b) return a > b;
  }
  if (candidate.createdAt != current.createdAt) return candidate.createdAt > current.createdAt;
  if (candidate.updatedAt != current.updatedAt) return candidate.updatedAt > current.updatedAt;
  if (sameTask) {
    // With equal times the candidate replaces the current card, as the later one in the list,
    // unless that would turn a completed task back into an unfinished one.
    return !(current.status == AiChatWorkflowStatus::completed && !candidate.isTerminal());
  }
  // A fixed tie-break between different tasks, so the choice does not depend on the order of the
  // cards. The ids are compared as text, so "9" ranks above "10".
  return candidate.taskId.trimmed() > current.taskId.trimmed();
}

// Attempts on the same files in the same place share this key, although each has its own task id.
// Context c1, session s1, a review and files 42 and 43 give "c1|s1|eiaReview|42,43". The order of
// the files counts, so the same files in another order form another lineage.
QString aiChatWorkflowAttemptLineageKey(const AiChatWorkflow &workflow) {
  QStringList ids;
  for (const auto &f : workflow.files) ids << QString::number(f.fileId);
  return QStringList{workflow.contextId, workflow.chatSessionId, aiChatWorkflowKindName(workflow.kind),
                     ids.join(u',')}
      .join(u'|');
}

namespace {
// Keeps one card per key, in the position where the key first appeared. Cards A, B and a newer A'
// with A's key give A', B. Replacing in place keeps the stored indexes valid, and a card with an
// empty key is dropped.
QList<AiChatWorkflow> keepNewest(const QList<AiChatWorkflow> &cards, QString (*keyOf)(const AiChatWorkflow &)) {
  QList<AiChatWorkflow> out;
  QHash<QString, qsizetype> at;
  for (const AiChatWorkflow &card : cards) {
    const QString key = keyOf(card);
    if (key.isEmpty()) continue;
    const auto found = at.constFind(key);
    if (found == at.constEnd()) {
      at.insert(key, out.size());
      out << card;
    } else if (isAiChatWorkflowAttemptNewer(card, out.at(*found))) {
      out[*found] = card;
    }
  }
  return out;
}
}  // namespace

QList<AiChatWorkflow> latestAiChatWorkflowAttempts(const QList<AiChatWorkflow> &cards) {
  return keepNewest(cards, [](const AiChatWorkflow &w) { return aiChatWorkflowAttemptLineageKey(w); });
}

QList<AiChatWorkflow> _deduplicateWorkflows(const QList<AiChatWorkflow> &cards) {
  // The first pass merges reports of one task, where the richness rule applies; the second then
  // keeps the newest attempt of each lineage. The prefixes keep a task "7" and a local card "7"
  // apart. A card with neither id is dropped.
  const QList<AiChatWorkflow> byTask = keepNewest(cards, [](const AiChatWorkflow &w) {
    const QString task = w.taskId.trimmed();
    if (!task.isEmpty()) return QStringLiteral("task:") + task;
    return w.id.isEmpty() ? QString() : QStringLiteral("local:") + w.id;
  });
  return latestAiChatWorkflowAttempts(byTask);
}

// ---- messages ----

quint64 nextChatMessageRevision() {
  // The event loop's thread only; a plain counter is enough.
  static quint64 counter = 0;
  // Incremented before it is returned, so the first revision is 1 and 0 can serve as a value not
  // yet assigned.
  return ++counter;
}

Json AiChatMessageAttachment::toJson() const {
  Json out = Json::object();
  out["file_id"] = fileId;
  putText(out, "file_name", fileName);
  out["is_image"] = isImage;
  putText(out, "classification", classification);
  putText(out, "identity_context_id", identityContextId);
  putText(out, "workspace_id", workspaceId);
  putText(out, "workspace_name", workspaceName);
  putText(out, "processing_status", processingStatus);
  putText(out, "storage_space", storageSpace);
  putText(out, "origin_type", originType);
  return out;
}

AiChatMessageAttachment AiChatMessageAttachment::fromJson(const Json &row) {
  AiChatMessageAttachment a;
  a.fileId = integer(row, {"file_id", "fileId", "id"});
  a.fileName = text(row, {"file_name", "fileName", "name"});
  // Rows without the flag are judged by the file name, so fileName has to be read before this
  // line.
  a.isImage = flag(row, {"is_image", "isImage"}, isAiChatImageFileName(a.fileName));
  a.classification = text(row, {"classification", "category"});
  a.identityContextId = text(row, {"identity_context_id", "identityContextId", "context_id", "contextId"});
  a.workspaceId = text(row, {"workspace_id", "workspaceId"});
  a.workspaceName = text(row, {"workspace_name", "workspaceName"});
  a.processingStatus = text(row, {"processing_status", "processingStatus"});
  a.storageSpace = text(row, {"storage_space", "storageSpace"});
  a.originType = text(row, {"origin_type", "originType"});
  return a;
}

// Failure, cancellation and work in progress have their own words; a blank or unknown status is
// treated as finished and shows the duration.
QString AiChatExecutionTimelinePart::headerLabel() const {
  const QString s = status.trimmed().toLower();
  if (s == u"failed") return kit::texts::processingFailed();
  if (s == u"cancelled") return kit::texts::cancelled();
  if (s == u"running" || s == u"pending") return QStringLiteral("正在处理");
  const double seconds = double(durationMs) / 1000.0;
  // One decimal below ten seconds, whole seconds from there on: 4230 ms gives 4.2 and 12600 ms
  // gives 13. The choice is made before rounding, so 9960 ms shows as 10.0.
  const QString value = seconds < 10 ? QString::number(seconds, 'f', 1) : QString::number(qRound64(seconds));
  return QStringLiteral("处理用时 ") + value + QStringLiteral(" 秒");
}

std::optional<AiChatMessagePart> AiChatMessagePart::fromJson(const Json &row) {
  if (!row.is_object()) return std::nullopt;
  AiChatMessagePart part;
  part.id = text(row, {"id", "part_id", "partId"});
  part.type = text(row, {"type"}).toLower();
  const Json *body = firstNonNull(row, {"data", "payload"});
  // The fields may be wrapped in data or payload or lie directly in the row; anything but a map in
  // the wrapper falls back to the row.
  const Json &b = body != nullptr && body->is_object() ? *body : row;
  if (part.type == u"artifact") {
    AiChatArtifactPart a;
    a.fileId = integer(b, {"file_id", "fileId"});
    a.name = text(b, {"name", "file_name", "fileName"});
    const QString mime = text(b, {"mime_type", "mimeType", "content_type"});
    // Assigned only when present, so the defaults of the part's type and status are not
    // overwritten with an empty text.
    if (!mime.isEmpty()) a.mimeType = mime;
    a.size = optionalInteger(b, {"size", "size_bytes"});
    const QString status = text(b, {"status"});
    if (!status.isEmpty()) a.status = status;
    a.actions = textList(firstNonNull(b, {"actions"}));
    part.artifact = a;
  } else if (part.type == u"citation") {
    part.citation = AiChatCitationPart{text(b, {"title"}), text(b, {"canonical_url", "canonicalUrl", "url"}),
                                       text(b, {"display_domain", "displayDomain"})};
  } else if (part.type == u"execution_timeline" || part.type == u"timeline") {
    // The shorter spelling is normalised, so later code and the saved form know one name for a
    // timeline.
    part.type = QStringLiteral("execution_timeline");
    AiChatExecutionTimelinePart t;
    t.status = text(b, {"status"});
    t.startedAt = text(b, {"started_at", "startedAt"});
    t.finishedAt = text(b, {"finished_at", "finishedAt"});
    t.durationMs = integer(b, {"duration_ms", "durationMs"});
    t.sourceCount = int(integer(b, {"source_count", "sourceCount"}));
    t.artifactCount = int(integer(b, {"artifact_count", "artifactCount"}));
    if (const Json *steps = firstNonNull(b, {"steps"}); steps != nullptr && steps->is_array()) {
      for (const Json &s : *steps) {
        if (!s.is_object()) continue;
        t.steps << AiChatExecutionTimelineStep{text(s, {"id"}), text(s, {"kind"}), text(s, {"label"}),
                                               text(s, {"status"}), text(s, {"started_at", "startedAt"}),
                                               text(s, {"finished_at", "finishedAt"})};
      }
    }
    part.timeline = t;
  } else {
    // An unknown part gives no value, and ChatMessage::fromJson leaves it out while keeping the
    // rest of the message.
    return std::nullopt;
  }
  return part;
}

Json AiChatMessagePart::toJson() const {
  Json out = Json::object();
  putText(out, "id", id);
  putText(out, "type", type);
  Json data = Json::object();
  // fromJson fills exactly one of the three bodies, matching the type, so the first one present
  // decides what is written. The fields go under "data", where fromJson looks first.
  if (artifact) {
    data["file_id"] = artifact->fileId;
    putText(data, "name", artifact->name);
    putText(data, "mime_type", artifact->mimeType);
    data["size"] = artifact->size ? Json(*artifact->size) : Json();
    putText(data, "status", artifact->status);
    Json actions = Json::array();
    for (const QString &a : artifact->actions) actions.push_back(json::str(a));
    data["actions"] = actions;
  } else if (citation) {
    putText(data, "title", citation->title);
    putText(data, "canonical_url", citation->canonicalUrl);
    putText(data, "display_domain", citation->displayDomain);
  } else if (timeline) {
    putText(data, "status", timeline->status);
    putText(data, "started_at", timeline->startedAt);
    putText(data, "finished_at", timeline->finishedAt);
    data["duration_ms"] = timeline->durationMs;
    data["source_count"] = timeline->sourceCount;
    data["artifact_count"] = timeline->artifactCount;
    Json steps = Json::array();
    for (const auto &s : timeline->steps) {
      steps.push_back({{"id", json::str(s.id)}, {"kind", json::str(s.kind)}, {"label", json::str(s.label)},
                       {"status", json::str(s.status)}, {"started_at", json::str(s.startedAt)},
                       {"finished_at", json::str(s.finishedAt)}});
    }
    data["steps"] = steps;
  }
  out["data"] = data;
  return out;
}

Json ChatMessage::toJson() const {
  Json out = Json::object();
  putText(out, "id", id);
  putText(out, "role", isUser ? QStringLiteral("user") : QStringLiteral("assistant"));
  out["timestamp"] = timeJson(timestamp);
  putText(out, "turn_id", turnId);
  putText(out, "branch_id", branchId);
  putText(out, "content", visibleText);
  Json summaries = Json::array();
  for (const QString &s : thinkingSummaries) summaries.push_back(json::str(s));
  out["thinking_summaries"] = summaries;
  out["server_persisted"] = serverPersisted;
  Json list = Json::array();
  for (const auto &a : attachments) list.push_back(a.toJson());
  out["attachments"] = list;
  list = Json::array();
  for (const auto &w : workflows) list.push_back(w.toJson());
  out["workflows"] = list;
  list = Json::array();
  for (const auto &p : parts) list.push_back(p.toJson());
  out["parts"] = list;
  // Only the raw metadata is saved. The lists of knowledge-base and citation items derived from it
  // are not written; loading rebuilds them through applyAnswerMetadata.
  out["metadata"] = answerMetadata;
  return out;
}

ChatMessage ChatMessage::fromJson(const Json &row) {
  ChatMessage m;
  m.id = text(row, {"id", "message_id", "messageId"});
  const QString role = text(row, {"role"}).toLower();
  // Either sign of a user message is enough; a row with neither counts as an answer of the
  // assistant.
  m.isUser = role == u"user" || flag(row, {"is_user", "isUser"});
  m.timestamp = timeOf(row, {"timestamp", "created_at", "createdAt"});
  m.turnId = text(row, {"turn_id", "turnId"});
  m.branchId = text(row, {"branch_id", "branchId"});
  // Not trimmed, because leading blanks and line breaks can belong to the content, as in indented
  // code.
  m.visibleText = toText(firstNonNull(row, {"content", "visible_text", "visibleText", "text"}));
  m.thinkingSummaries = textList(firstNonNull(row, {"thinking_summaries", "thinkingSummaries"}));
  m.serverPersisted = flag(row, {"server_persisted", "serverPersisted"});
  if (const Json *list = firstNonNull(row, {"attachments"}); list != nullptr && list->is_array()) {
    for (const Json &a : *list) {
      if (a.is_object()) m.attachments << AiChatMessageAttachment::fromJson(a);
    }
  }
  if (const Json *list = firstNonNull(row, {"workflows"}); list != nullptr && list->is_array()) {
    for (const Json &w : *list) {
      if (!w.is_object()) continue;
      try {
        // A row with both of our own keys is a saved card and is read strictly by the saved names;
        // any other is treated as a server row, with its own type names and percent progress.
        m.workflows << (json::find(w, "kind") != nullptr && json::find(w, "task_id") != nullptr
                            ? AiChatWorkflow::fromJson(w)
                            : AiChatWorkflow::fromBackendJson(w));
      } catch (const AiChatFormatError &) {
        // A card of a kind this version does not know is left out rather than losing the message.
      }
    }
  }
  if (const Json *list = firstNonNull(row, {"parts"}); list != nullptr && list->is_array()) {
    for (const Json &p : *list) {
      if (auto part = AiChatMessagePart::fromJson(p)) m.parts << *part;
    }
  }
  // Goes through applyAnswerMetadata rather than a plain assignment, so the derived lists and the
  // expanded flags agree with the stored metadata.
  if (const Json *meta = firstNonNull(row, {"metadata"}); meta != nullptr && meta->is_object()) m.applyAnswerMetadata(*meta);
  return m;
}

void ChatMessage::applyAnswerMetadata(const Json &metadata) {
  // Anything but a map is replaced by an empty one, so the old metadata does not linger and the
  // reader below always receives a map.
  answerMetadata = metadata.is_object() ? metadata : Json::object();
  const SecondaryKbAdoptedExperienceMetadata read = SecondaryKbAdoptedExperienceMetadata::fromJson(answerMetadata);
  secondaryKbActiveItems = read.activeItems;
  citationBasisItems = read.citationBasisItems;
  // Both flags are recomputed on each call: the citation section opens when one of its items has a
  // warning, the experience section when it has items at all. A section the user had toggled is
  // therefore reset when metadata is applied again.
  citationBasisExpanded = std::any_of(citationBasisItems.begin(), citationBasisItems.end(),
                                      [](const AnswerCitationBasisItem &i) { return i.hasWarning(); });
  secondaryKbExpanded = !secondaryKbActiveItems.isEmpty();
}

// ---- pending actions and capabilities ----

std::optional<AiChatPendingAction> AiChatPendingAction::fromJson(const Json &row) {
  if (!row.is_object()) return std::nullopt;
  AiChatPendingAction a;
  a.actionId = text(row, {"action_id", "actionId", "id"});
  // An action without an id is dropped, since there would be nothing to refer to it by when it is
  // confirmed.
  if (a.actionId.isEmpty()) return std::nullopt;
  a.actionKey = text(row, {"action_key", "actionKey", "action", "kind"});
  a.contextId = text(row, {"context_id", "contextId"});
  a.sessionId = text(row, {"session_id", "sessionId"});
  a.turnId = text(row, {"turn_id", "turnId"});
  a.version = integer(row, {"version"});
  a.raw = row;
  // The summary may be a map with a title or name, or plain text. If both forms yield nothing, the
  // text is derived from the action key below.
  const Json *summary = firstNonNull(row, {"summary"});
  if (summary != nullptr && summary->is_object()) {
    a.summary = text(*summary, {"title"});
    if (a.summary.isEmpty()) a.summary = text(*summary, {"name"});
  } else {
    a.summary = toText(summary).trimmed();
  }
  const QString key = a.actionKey.toLower();
  if (a.summary.isEmpty()) {
    // The first match wins, so the order decides for keys with several words: "spreadsheet_chart"
    // gets the spreadsheet text, because chart is tested later.
    if (key.contains(u"presentation") || key.contains(u"ppt")) a.summary = QStringLiteral("确认生成演示文稿");
    else if (key.contains(u"document") || key.contains(u"docx")) a.summary = QStringLiteral("确认生成文档");
    else if (key.contains(u"spreadsheet")) a.summary = QStringLiteral("确认处理表格");
    else if (key.contains(u"eia")) a.summary = QStringLiteral("确认启动环评智审");
    else if (key.contains(u"chart")) a.summary = QStringLiteral("确认生成图表");
    else a.summary = QStringLiteral("确认执行此操作");
  }
  const QString mode = text(row, {"confirmation_mode", "confirmationMode"}).toLower();
  static const QStringList kTouchKeys = {QStringLiteral("payment"), QStringLiteral("recharge"),
                                         QStringLiteral("permission"), QStringLiteral("auth"),
                                         QStringLiteral("review_code"), QStringLiteral("external_share"),
                                         QStringLiteral("file_picker")};
  // The row can demand a touch through its mode but cannot waive one: a key containing a listed
  // word, such as "order_payment", requires it whatever the mode says. The words match anywhere in
  // the key, so "auth" also covers "authorize".
  a.requiresTouchConfirmation =
      mode == u"touch" || mode == u"touch_only" ||
      std::any_of(kTouchKeys.begin(), kTouchKeys.end(), [&](const QString &k) { return key.contains(k); });
  return a;
}

std::optional<AiCapability> AiCapability::fromJson(const Json &row) {
  if (!row.is_object()) return std::nullopt;
  AiCapability c;
  c.id = text(row, {"id", "capability_id", "capabilityId"});
  // Capabilities are looked up by id, as in suggestAiAttachmentActions, so a row without one could
  // not be found.
  if (c.id.isEmpty()) return std::nullopt;
  c.name = text(row, {"name", "label", "title"});
  // A missing or unreadable flag counts as false, so a capability is not switched on by an
  // incomplete row.
  c.enabled = flag(row, {"preferenceEnabled", "preference_enabled", "enabled"});
  c.operationalAvailable = flag(row, {"operationalAvailable", "operational_available", "available"});
  c.workflowReady = flag(row, {"workflowReady", "workflow_ready"});
  return c;
}

}  // namespace veltro::chat
