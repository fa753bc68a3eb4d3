// Development service routes: the AI service's artifact workflows under "/ai/artifact-workflows".
// Every identity context has one finished document job with a small PDF and one presentation job
// waiting for its outline to be confirmed; retry, cancel and confirm change the job's status and
// raise its version (a stale expected version answers 409 as the service does). Once confirmed,
// the presentation fails on its first run and, retried, completes with its slides after two more
// status reads.

#include "dev_service.h"
#include "routes.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QUrl>

namespace veltro::dev {

namespace {

using Json = nlohmann::ordered_json;
using server::ServerReply;
using server::ServerRequest;

// The finished document job takes its size and SHA-256 from these bytes and the artifact route
// sends the same ones, so a client comparing them finds a match.
const QByteArray kPdf = "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n";

QByteArray slides() {
  // Decoded on the first call and kept for later ones; the job's size, its hash and the download
  // all use this one array.
  static const QByteArray bytes = QByteArray::fromBase64("UEsDBBQAAAAIAA1Dk12V9vGWyAAAAD8BAAATAAAAW0NvbnRlbnRfVHlwZXNdLnhtbH1QvU7DMBB+Fcsrii9lQAgl6UBhBIbyACfnklrEZ8u+VuXtubQMwMD43fer67bnuJgTlRoS93bjWmuIfRoDz7193z8393Y7dPvPTNWolGtvDyL5AaD6A0WsLmViZaZUIorCMkNG/4EzwW3b3oFPLMTSyJphh25HEx4XMU9nPV9r1W7N41W3VvUWc16CR1EaVhaG7lVXljCSecMiLxhVBTkL5EJVfRet+z/pxOOfuU2apuBpTP4Y1eJ+hsXlF3QRA998j4HLR4YvUEsDBBQAAAAIAA1Dk1206OQZawAAAHwAAAAUAAAAcHB0L3ByZXNlbnRhdGlvbi54bWxNizEOwjAMAL8SeacODAhFTbvxAnhAVEwbqXai2EJ9fjMynu5unA/e3Y+a5iIRroMHR7KUT5Y1wvv1vDxgnsYaaiMlsWS9c/0RDTXCZlYDoi4bcdKhVJLuvqVxso5txf+Pd7x5f0dOWQCnE1BLAQIUAxQAAAAIAA1Dk12V9vGWyAAAAD8BAAATAAAAAAAAAAAAAACAAQAAAABbQ29udGVudF9UeXBlc10ueG1sUEsBAhQDFAAAAAgADUOTXbTo5BlrAAAAfAAAABQAAAAAAAAAAAAAAIAB+QAAAHBwdC9wcmVzZW50YXRpb24ueG1sUEsFBgAAAAACAAIAgwAAAJYBAAAAAA==");
  return bytes;
}

// One status read moves a running presentation on: the first run fails, a retried one completes.
void advanceJob(Json &job) {
  // Called only when a single job is read, so listing the jobs does not move them on. A full run
  // from version 1: confirm gives 2, the read that fails 3, retry 4, the read that starts it 5 and
  // the read that completes it 6.
  if (job.value("workflowType", std::string()) != "presentation") return;
  const std::string status = job.value("status", std::string());
  // Called only in branches that change the job. Reading a finished or failed job leaves its
  // version alone, so the version a client holds stays valid for its next action.
  const auto touch = [&job] {
    job["version"] = job.value("version", 0) + 1;
    job["updatedAt"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
  };
  if (status == "排队") {
    job["status"] = "处理中";
    job["progress"] = 0.4;
    touch();
  } else if (status == "处理中" && !job.value("failedOnce", false)) {
    // The mark stays on the job through a retry; it is what sends the second run to the completing
    // branch instead of failing again.
    job["status"] = "失败";
    job["failedOnce"] = true;
    job["errorCode"] = "RENDER_BUSY";
    job["errorMessage"] = "生成服务繁忙，请重试";
    touch();
  } else if (status == "处理中") {
    job["status"] = "完成";
    job["progress"] = 1;
    job["errorMessage"] = "";
    const std::string sha = QCryptographicHash::hash(slides(), QCryptographicHash::Sha256).toHex().toStdString();
    // The artifact id has to equal the one the download route compares with, otherwise the slides'
    // link would answer with the PDF.
    job["artifacts"] = Json::array({{{"artifactId", "ppt-art-1"}, {"kind", "presentation"}, {"filename", "季度环保汇报.pptx"},
                                     {"mimeType", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
                                     {"size", slides().size()}, {"sha256", sha}, {"version", 1}}});
    touch();
  }
}

QString contextOf(const ServerRequest &request) {
  return QString::fromUtf8(request.header("X-VEltro-Identity-Context")).trimmed();
}

// Errors on these routes sit under "detail" with a text code, unlike the DevService::error replies
// of the archive routes.
ServerReply detailError(int status, const char *code, const QString &message) {
  return DevService::json(status, {{"detail", {{"error", code}, {"message", message.toStdString()}}}});
}

Json &jobsOf(DevService &service, const QString &context) {
  Json &all = service.state().document(QStringLiteral("artifact_workflows"));
  if (!all.is_object()) all = Json::object();
  Json &jobs = all[context.toStdString()];
  // Only an array counts as seeded, so a context gets its two jobs once and keeps later changes.
  // The creation, update and completion times share one reading of the clock and are equal at
  // first.
  if (!jobs.is_array()) {
    const std::string now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
    const std::string sha = QCryptographicHash::hash(kPdf, QCryptographicHash::Sha256).toHex().toStdString();
    jobs = Json::array({
        {{"jobId", "doc-1"}, {"workflowType", "document"}, {"status", "完成"}, {"title", "月度排放分析报告"},
         {"contextId", context.toStdString()}, {"chatSessionId", ""}, {"version", 3}, {"attempt", 1},
         {"createdAt", now}, {"updatedAt", now}, {"completedAt", now},
         {"artifacts", Json::array({{{"artifactId", "art-1"}, {"kind", "document"}, {"filename", "月度排放分析报告.pdf"},
                                     {"mimeType", "application/pdf"}, {"size", kPdf.size()}, {"sha256", sha}, {"version", 1}}})}},
        {{"jobId", "ppt-1"}, {"workflowType", "presentation"}, {"status", "待确认"}, {"title", "季度环保汇报"},
         {"contextId", context.toStdString()}, {"version", 1}, {"attempt", 1}, {"confirmationToken", "confirm-ppt-1"},
         {"outline", {{"slides", Json::array({{{"title", "概况"}}, {{"title", "排放趋势"}}, {{"title", "整改计划"}}})}}}, {"createdAt", now}, {"updatedAt", now},
         {"artifacts", Json::array()}}});
  }
  return jobs;
}

// Points into the stored array, so changes through it persist; it must not be used after jobs are
// added or removed. Null means no job has this id.
Json *findJob(Json &jobs, const QString &id) {
  for (Json &job : jobs) {
    if (QString::fromStdString(job.value("jobId", std::string())) == id) return &job;
  }
  return nullptr;
}

}  // namespace

void registerArtifactRoutes(DevService &service) {
  DevService *svc = &service;
  service.on("GET", QStringLiteral("/ai/artifact-workflows"), [svc](const ServerRequest &request) {
    if (svc->state().phoneOf(request).isEmpty()) return detailError(401, "UNAUTHORIZED", QStringLiteral("登录状态已失效"));
    // Sends the jobs as they stand, including a presentation that is still running.
    const Json &jobs = jobsOf(*svc, contextOf(request));
    return DevService::json(200, {{"jobs", jobs}, {"total", jobs.size()}});
  });
  service.on("*", QStringLiteral("/ai/artifact-workflows/*"), [svc](const ServerRequest &request) {
    if (svc->state().phoneOf(request).isEmpty()) return detailError(401, "UNAUTHORIZED", QStringLiteral("登录状态已失效"));
    // "ppt-1/retry" gives two parts and "ppt-1/artifacts/ppt-art-1" three; the number of parts
    // selects the branch below. An empty rest still gives one empty part, which matches no job and
    // ends in 404.
    const QStringList parts = request.path.mid(QStringLiteral("/ai/artifact-workflows/").size()).split(u'/');
    Json &jobs = jobsOf(*svc, contextOf(request));
    Json *job = findJob(jobs, parts.value(0));
    if (job == nullptr) return detailError(404, "NOT_FOUND", QStringLiteral("任务不存在"));
    if (request.method == "GET" && parts.size() == 1) {
      // Advances before answering, so the reply shows the state this read has produced.
      advanceJob(*job);
      return DevService::json(200, {{"job", *job}});
    }
    if (request.method == "GET" && parts.size() == 3 && parts[1] == u"artifacts") {
      if (parts[2] == u"ppt-art-1") {
        return ServerReply::bytes(200, slides(), "application/vnd.openxmlformats-officedocument.presentationml.presentation");
      }
      return ServerReply::bytes(200, kPdf, "application/pdf");
    }
    if (request.method != "POST" || parts.size() != 2) return detailError(404, "NOT_FOUND", QStringLiteral("接口不存在"));
    const Json body = DevService::bodyJson(request);
    const QString action = parts[1];
    // A missing version counts as -1, which no job has, so retry and cancel without one answer
    // 409. Confirm is exempt.
    if (action != u"confirm" && body.value("expectedVersion", -1) != job->value("version", 0)) {
      return detailError(409, "VERSION_CONFLICT", QStringLiteral("任务已被更新，请刷新后重试"));
    }
    // Commas join the three assignments into one statement, which the else chain without braces
    // needs. Retry goes back to the queue, while confirm starts directly at "处理中", so the next
    // read after a confirm is already the failing one.
    if (action == u"retry") (*job)["status"] = "排队", (*job)["attempt"] = job->value("attempt", 1) + 1, (*job)["errorMessage"] = "";
    else if (action == u"cancel") (*job)["status"] = "已取消";
    else if (action == u"confirm") (*job)["status"] = "处理中";
    else return detailError(404, "NOT_FOUND", QStringLiteral("接口不存在"));
    (*job)["version"] = job->value("version", 0) + 1;
    (*job)["updatedAt"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
    // Carries the raised version, which the client has to send with its next retry or cancel.
    return DevService::json(200, {{"job", *job}});
  });
}

}  // namespace veltro::dev
