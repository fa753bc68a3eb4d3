/*
 * Turns the JSON of artifact jobs into typed values and these into the view that cards are built
 * from. A page reads its jobs, and each job its artifacts, through the small readers at the top.
 * Scalars that are missing or malformed fall back to a default, but an unknown type or status, or
 * a list that is no array, throws AiChatFormatError and ends the whole read, page included.
 */
#include "chat/models/artifact_workflow.h"

#include "foundation/text/date_time.h"

#include <QTimeZone>
#include <array>

namespace veltro::chat {

namespace {

// The position is the enum value: fromJson casts the index to a status and the two writers index
// by the status, so both tables must keep the enum's order. "处理中" at index 2 is thus named
// "processing".
constexpr std::array<const char16_t *, 7> kStatusWire{u"待确认", u"排队", u"处理中", u"等待用户", u"完成", u"失败", u"已取消"};
constexpr std::array<const char16_t *, 7> kStatusNames{u"pendingConfirmation", u"queued",  u"processing", u"waitingForUser",
                                                       u"completed",           u"failed",  u"cancelled"};

QString text(const Json &map, std::initializer_list<std::string_view> keys) {
  return json::toText(json::firstNonNull(map, keys)).trimmed();
}

// A JSON integer unchanged; other values by their text as a decimal integer; else 0 (so 3.0 is 0).
qint64 integer(const Json *value) {
  if (value == nullptr || value->is_null()) return 0;
  if (value->is_number_integer()) return value->is_number_unsigned() ? qint64(value->get<std::uint64_t>()) : value->get<qint64>();
  bool ok = false;
  // The text " 42 " gives 42, while "4.2" fails the parse and gives 0.
  const qint64 out = json::toText(value).trimmed().toLongLong(&ok, 10);
  return ok ? out : 0;
}

QDateTime timeOrEpoch(const Json &map, std::string_view key) {
  const QString t = text(map, {key});
  const std::optional<QDateTime> at = t.isEmpty() ? std::nullopt : veltro::time::parseIsoLenient(t);
  // A missing or unreadable time becomes 1970 in UTC, so the caller gets a valid time that sorts
  // as very old.
  return at && at->isValid() ? *at : QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
}

std::optional<QDateTime> optionalTime(const Json &map, std::string_view key) {
  const QString t = text(map, {key});
  if (t.isEmpty()) return std::nullopt;
  std::optional<QDateTime> at = veltro::time::parseIsoLenient(t);
  // Unlike timeOrEpoch, a failure stays absent, so that a job not yet started is not taken for one
  // started in 1970.
  if (!at || !at->isValid()) return std::nullopt;
  return at;
}

// The object elements of an array; absent gives none; anything but an array fails.
QList<Json> objects(const Json &map, std::string_view key, const char *what) {
  QList<Json> out;
  const Json *value = json::find(map, key);
  if (value == nullptr || value->is_null()) return out;
  if (!value->is_array()) throw AiChatFormatError(what);
  for (const Json &element : *value) {
    // Other elements are dropped silently: [{}, 3, null] gives one object.
    if (element.is_object()) out.append(element);
  }
  return out;
}

}  // namespace

QString artifactWorkflowTypeWire(ArtifactWorkflowType type) {
  return type == ArtifactWorkflowType::document ? QStringLiteral("document") : QStringLiteral("presentation");
}

QString artifactWorkflowStatusWire(ArtifactWorkflowStatus status) { return QString::fromUtf16(kStatusWire[std::size_t(status)]); }
QString artifactWorkflowStatusName(ArtifactWorkflowStatus status) { return QString::fromUtf16(kStatusNames[std::size_t(status)]); }

ArtifactWorkflowArtifact ArtifactWorkflowArtifact::fromJson(const Json &map) {
  // The values are matched to the fields by position, so their order must follow the struct's
  // declaration. The digest is lower-cased so that its hexadecimal case does not matter in a
  // comparison.
  return {text(map, {"artifactId"}), text(map, {"kind"}), text(map, {"filename"}), text(map, {"mimeType"}),
          integer(json::find(map, "size")), text(map, {"sha256"}).toLower(), integer(json::find(map, "version"))};
}

ArtifactWorkflow ArtifactWorkflow::fromJson(const Json &map) {
  ArtifactWorkflow job;
  job.jobId = text(map, {"jobId"});
  const QString type = text(map, {"workflowType"});
  if (type == u"document") job.workflowType = ArtifactWorkflowType::document;
  else if (type == u"presentation") job.workflowType = ArtifactWorkflowType::presentation;
  else throw AiChatFormatError("Unsupported artifact workflow type");
  const QString status = text(map, {"status"});
  bool known = false;
  for (std::size_t i = 0; i < kStatusWire.size(); ++i) {
    if (status == QStringView(kStatusWire[i])) {
      job.status = ArtifactWorkflowStatus(i);
      known = true;
    }
  }
  if (!known) throw AiChatFormatError("Unsupported artifact workflow status");
  job.title = text(map, {"title"});
  job.contextId = text(map, {"contextId"});
  job.chatSessionId = text(map, {"chatSessionId", "chat_session_id"});
  job.sourceMessageId = text(map, {"sourceMessageId", "source_message_id"});
  job.sourceTurnId = text(map, {"sourceTurnId", "source_turn_id"});
  job.ownerType = text(map, {"ownerType"});
  // Read apart from integer(), whose 0 for bad text would look like an id: here absent, null or
  // non-numeric input leaves the field as it was.
  if (const Json *org = json::find(map, "organizationId"); org != nullptr && !org->is_null()) {
    if (org->is_number_integer()) {
      job.organizationId = integer(org);
    } else {
      bool ok = false;
      const qint64 value = json::toText(org).trimmed().toLongLong(&ok, 10);
      if (ok) job.organizationId = value;
    }
  }
  job.version = integer(json::find(map, "version"));
  job.attempt = integer(json::find(map, "attempt"));
  job.confirmationToken = text(map, {"confirmationToken"});
  // An outline of another kind is ignored rather than refused; toJobView then hands out an empty
  // object.
  if (const Json *outline = json::find(map, "outline"); outline != nullptr && outline->is_object()) job.outline = *outline;
  for (const Json &row : objects(map, "artifacts", "artifacts is not a list")) {
    job.artifacts.append(ArtifactWorkflowArtifact::fromJson(row));
  }
  job.errorCode = text(map, {"errorCode"});
  job.errorMessage = text(map, {"errorMessage"});
  job.createdAt = timeOrEpoch(map, "createdAt");
  job.updatedAt = timeOrEpoch(map, "updatedAt");
  job.startedAt = optionalTime(map, "startedAt");
  job.completedAt = optionalTime(map, "completedAt");
  return job;
}

AiArtifactWorkflowJobView ArtifactWorkflow::toJobView() const {
  AiArtifactWorkflowJobView view;
  view.id = jobId;
  view.isDocument = workflowType == ArtifactWorkflowType::document;
  view.status = artifactWorkflowStatusName(status);
  // A job carries no percentage, so a view shows either nothing done or all done.
  view.progress = status == ArtifactWorkflowStatus::completed ? 1.0 : 0.0;
  view.title = title;
  view.contextId = contextId;
  view.chatSessionId = chatSessionId;
  view.artifactVersion = int(version);
  view.attempt = int(attempt);
  view.confirmationToken = confirmationToken;
  view.outline = outline.value_or(Json::object());
  view.errorMessage = errorMessage;
  view.createdAt = createdAt;
  view.updatedAt = updatedAt;
  // Kind, digest and version of an artifact are not passed on; code that needs them must read the
  // job.
  for (const ArtifactWorkflowArtifact &a : artifacts) {
    AiChatWorkflowArtifact out;
    out.name = a.filename;
    out.artifactId = a.artifactId;
    out.contentType = a.mimeType;
    out.size = a.size;
    view.artifacts.append(out);
  }
  return view;
}

ArtifactWorkflowPage ArtifactWorkflowPage::fromJson(const Json &map) {
  ArtifactWorkflowPage page;
  for (const Json &row : objects(map, "jobs", "jobs is not a list")) page.jobs.append(ArtifactWorkflow::fromJson(row));
  // Taken as sent, not counted, so it may differ from the number of jobs in the list.
  page.total = integer(json::find(map, "total"));
  return page;
}

bool artifactWorkflowMatchesMessageOrigin(const ArtifactWorkflow &job, const QString &messageId, const QString &turnId) {
  const QString source = job.sourceMessageId.trimmed();
  const QString turn = job.sourceTurnId.trimmed();
  // A job that names no origin fits every message. Otherwise one equal id is enough: source "m1"
  // and turn "t1" match message "m2" of turn "t1". The emptiness tests below keep a blank id from
  // matching a blank one.
  if (source.isEmpty() && turn.isEmpty()) return true;
  if (!source.isEmpty() && source == messageId.trimmed()) return true;
  return !turn.isEmpty() && turn == turnId.trimmed();
}

}  // namespace veltro::chat
