// Downloads of a work session's files, their verification against the agent's registration, the
// saved review manifest and the review result's validation chain.

#include "foundation/crypto/crypto.h"
#include "work/services/work_session_internal.h"

#include <QRegularExpression>
#include <climits>

namespace veltro::work {

namespace {

constexpr char16_t kIncompleteReferenceText[] = u"成果引用不完整";
constexpr char16_t kMismatchText[] = u"成果字节与本次登记不一致，未交付此文件";

// Accepts the null that field() returns for a missing member, so one test covers both presence and
// type.
bool isText(const Json *value) { return value != nullptr && value->is_string(); }
// A missing or non-string value gives an empty string; where that must differ from a real "",
// isText has to be asked first.
QString textOf(const Json *value) { return isText(value) ? json::qstr(value->get<std::string>()) : QString(); }
const Json *field(const Json &object, const char *key) { return object.is_object() ? json::find(object, key) : nullptr; }
// A missing member compares as null.
Json valueOf(const Json &object, const char *key) {
  // Two absent members therefore compare equal, and an absent one equals an explicit null. Callers
  // that need a real value test is_null() themselves.
  const Json *value = field(object, key);
  return value != nullptr ? *value : Json();
}

// The parameters are taken by value because they must live in the coroutine frame while the
// request is suspended.
QCoro::Task<QByteArray> fetch(std::shared_ptr<WorkSessionService::Core> core, QString sessionId, QString path) {
  // The path comes from the agent: it must stay inside the session's file area.
  if (!WorkSessionService::isSafeFilePath(path)) throw WorkFormatError(QString::fromUtf16(kIncompleteReferenceText));
  net::HttpRequest request = worksession::request(*core, "GET", worksession::sessionPath(sessionId, "/file"),
                                                  {{QStringLiteral("path"), path}}, WorkSessionService::kDownloadLimit);
  // Set before send() takes the request over; it bounds the answer by kMaxDownloadBytes.
  request.maxAnswerSize = WorkSessionService::kMaxDownloadBytes;
  const net::HttpResponse response = co_await worksession::send(std::move(core), std::move(request));
  // The status is judged before the body is handed out, so the text of an error answer is not
  // returned as file content.
  WorkSessionService::_check(response.status);
  co_return response.body;
}

// Checks the registration entry first, then downloads, then compares size and digest. The caller
// receives either the complete matching bytes or an exception.
QCoro::Task<QByteArray> fetchVerified(std::shared_ptr<WorkSessionService::Core> core, QString sessionId, Json entry) {
  const Json *path = field(entry, "path");
  const Json *bytes = field(entry, "bytes");
  const Json *sha256 = field(entry, "sha256");
  const QString pathText = textOf(path);
  // Narrower than isSafeFilePath, as the file must lie under "outputs/". A path such as
  // "outputs//a" passes here and is refused by fetch() with the same message.
  if (!isText(path) || !pathText.startsWith(u"outputs/") || pathText.contains(u"..") || pathText.contains(u'\\') ||
      bytes == nullptr || !bytes->is_number_integer() || !isText(sha256)) {
    throw WorkFormatError(QString::fromUtf16(kIncompleteReferenceText));
  }
  // An unsigned value above LLONG_MAX does not fit qint64. It becomes -1, which no body size
  // equals, so 9223372036854775808 ends as a mismatch after the download.
  const qint64 expectedSize = bytes->is_number_unsigned() && bytes->get<quint64>() > quint64(LLONG_MAX)
                                  ? -1
                                  : bytes->get<qint64>();
  const QString expectedDigest = textOf(sha256);
  QByteArray body = co_await fetch(std::move(core), std::move(sessionId), pathText);
  // The cheap length comparison comes first and spares hashing a body that cannot match.
  if (body.size() != expectedSize) throw WorkFormatError(QString::fromUtf16(kMismatchText));
  const QString digest = co_await crypto::sha256HexOffThread(body);
  if (digest != expectedDigest) throw WorkFormatError(QString::fromUtf16(kMismatchText));
  co_return body;
}

// Finds the manifest by name in the session's file list, then downloads it and checks its shape
// with readManifest.
QCoro::Task<std::optional<Json>> fetchManifest(std::shared_ptr<WorkSessionService::Core> core, QString sessionId,
                                               QList<Json> files) {
  QStringList manifests;
  for (const Json &file : files) {
    const Json *path = field(file, "path");
    if (!isText(path)) continue;
    const QString text = textOf(path);
    // Exactly one slash means directly inside "outputs/": "outputs/a_manifest.json" counts,
    // "outputs/old/a_manifest.json" does not.
    if (text.startsWith(u"outputs/") && text.count(u'/') == 1 && text.endsWith(u"_manifest.json")) manifests.append(text);
  }
  // No manifest is an ordinary answer, whereas several are an error, because nothing here could
  // tell which one belongs to the current result.
  if (manifests.isEmpty()) co_return std::nullopt;
  if (manifests.size() > 1) throw WorkFormatError(QStringLiteral("存在多个成果登记，请核对本次结果"));
  const QByteArray body = co_await fetch(std::move(core), std::move(sessionId), manifests.front());
  co_return WorkSessionService::readManifest(body);
}

// Links each step to the one before: the capability to the binding (if given), the manifest to
// that source, the result file to its manifest entry, and the result's content to the manifest.
// The first broken link throws.
QCoro::Task<Json> validateReview(std::shared_ptr<WorkSessionService::Core> core, QString sessionId, Json capability,
                                 Json manifest, std::optional<Json> binding) {
  if (binding) {
    // \A and \z anchor the whole string; a closing $ would also accept a trailing newline.
    static const QRegularExpression digest(QStringLiteral("\\A[a-f0-9]{64}\\z"));
    bool pinned = isText(field(capability, "workspaceId")) && isText(field(capability, "versionId")) &&
                  isText(field(capability, "packageSha256")) &&
                  digest.match(textOf(field(capability, "packageSha256"))).hasMatch();
    // A capability without a requestId is not compared with the binding. Once it has one,
    // requestId, revision and snapshotSha256 must all equal the binding's.
    if (pinned && !valueOf(capability, "requestId").is_null()) {
      for (const char *key : {"requestId", "revision", "snapshotSha256"}) {
        if (valueOf(capability, key) != valueOf(*binding, key)) pinned = false;
      }
    }
    if (!pinned) throw WorkFormatError(QStringLiteral("成果来源与本次固定技能不一致"));
  }
  // With a binding, the expected values come from it and not from the capability.
  const Json &source = binding ? *binding : capability;
  const std::pair<const char *, const char *> pairs[] = {
      {"request_id", "requestId"}, {"revision", "revision"}, {"snapshot_sha256", "snapshotSha256"}};
  for (const auto &[manifestKey, sourceKey] : pairs) {
    const Json expected = valueOf(source, sourceKey);
    // The null test is needed because valueOf() makes two missing members equal; without it, a
    // source and a manifest that both lack "revision" would pass.
    if (expected.is_null() || expected != valueOf(manifest, manifestKey)) {
      throw WorkFormatError(QStringLiteral("成果不属于本次固定需求版本"));
    }
  }
  const Json resultEntry = WorkSessionService::reviewResultEntry(manifest);
  // The size and digest are verified before parsing, so only registered bytes reach the JSON
  // decoder.
  const QByteArray body = co_await fetchVerified(std::move(core), std::move(sessionId), resultEntry);
  const Json result = json::parse(QByteArrayView(body));
  WorkSessionService::checkReviewResult(result, manifest);
  // "files" is passed on as registered; of the files it lists, only the result was downloaded and
  // verified here.
  co_return Json{{"result", result}, {"files", valueOf(manifest, "files")}};
}

}  // namespace

// Requires a "files" array, a text "request_id" and a boolean "needs_materials", and returns the
// whole manifest with its other members unchecked.
Json WorkSessionService::readManifest(const QByteArray &body) {
  Json manifest = json::parse(QByteArrayView(body));
  const Json *files = field(manifest, "files");
  const Json *requestId = field(manifest, "request_id");
  const Json *needsMaterials = field(manifest, "needs_materials");
  if (files == nullptr || !files->is_array() || !isText(requestId) || needsMaterials == nullptr ||
      !needsMaterials->is_boolean()) {
    throw WorkFormatError(QStringLiteral("保存的成果登记格式错误"));
  }
  return manifest;
}

// Picks the single result file of a manifest. With "a.json", "a_issues.json" and "a.docx" it
// returns the entry of "a.json"; a second plain .json or a missing .docx fails.
Json WorkSessionService::reviewResultEntry(const Json &manifest) {
  const Json *files = field(manifest, "files");
  // A missing "files" is passed as null, which _objects refuses with its format error.
  const QList<Json> entries = _objects(files != nullptr ? *files : Json());
  std::optional<Json> result;
  int results = 0;
  bool document = false;
  for (const Json &entry : entries) {
    const Json *path = field(entry, "path");
    if (!isText(path)) continue;
    const QString text = textOf(path);
    if (text.endsWith(u".json") && !text.endsWith(u"_issues.json")) {
      // Counts instead of stopping at the first match, so that a second candidate is noticed
      // below.
      ++results;
      result = entry;
    }
    if (text.endsWith(u".docx")) document = true;
  }
  const Json *needsMaterials = field(manifest, "needs_materials");
  if (results != 1 || needsMaterials == nullptr || !needsMaterials->is_boolean() || !document) {
    throw WorkFormatError(QStringLiteral("同源成果登记不完整"));
  }
  // results == 1 guarantees that result holds an entry.
  return *result;
}

// Works in two stages with separate messages: first that the result has the right shape and
// matches the manifest, then that its needs_materials flag agrees with its own list of missing
// materials.
void WorkSessionService::checkReviewResult(const Json &result, const Json &manifest) {
  bool consistent = result.is_object();
  if (consistent) {
    for (const char *key : {"request_id", "revision", "snapshot_sha256", "needs_materials"}) {
      if (valueOf(result, key) != valueOf(manifest, key)) consistent = false;
    }
  }
  const Json *missing = field(result, "missing_materials");
  const Json *findings = field(result, "findings");
  consistent = consistent && isText(field(result, "summary")) && missing != nullptr && missing->is_array() &&
               findings != nullptr && findings->is_array();
  // The pointers are known to be non-null only while consistent holds, so the loop must stay
  // behind this test.
  if (consistent) {
    for (const Json &item : *missing) consistent = consistent && item.is_string();
  }
  if (!consistent) throw WorkFormatError(QStringLiteral("结果与本次成果登记不一致"));
  bool settled = true;
  for (const Json &finding : *findings) settled = settled && finding.is_object();
  const Json needs = valueOf(result, "needs_materials");
  // The flag must be true exactly when something is missing: true with an empty list fails, and so
  // does false with one entry.
  settled = settled && needs.is_boolean() && needs.get<bool>() == !missing->empty();
  if (!settled) throw WorkFormatError(QStringLiteral("待补充状态与具体缺项不一致"));
}

// Passing d copies the shared pointer into the task, so the configuration outlives a service
// destroyed during the download.
QCoro::Task<QByteArray> WorkSessionService::download(QString sessionId, QString path) {
  return fetch(d, std::move(sessionId), std::move(path));
}

QCoro::Task<QByteArray> WorkSessionService::downloadVerified(QString sessionId, Json entry) {
  return fetchVerified(d, std::move(sessionId), std::move(entry));
}

QCoro::Task<std::optional<Json>> WorkSessionService::savedReviewManifest(QString sessionId, QList<Json> files) {
  return fetchManifest(d, std::move(sessionId), std::move(files));
}

QCoro::Task<Json> WorkSessionService::reviewResult(QString sessionId, Json capability, Json manifest,
                                                   std::optional<Json> sourceResultBinding) {
  return validateReview(d, std::move(sessionId), std::move(capability), std::move(manifest),
                        std::move(sourceResultBinding));
}

}  // namespace veltro::work
