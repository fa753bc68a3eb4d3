#include "eia/services/eia_report_actions_service.h"

#include "foundation/activity/activity_registry.h"
#include "foundation/async/guarded.h"
#include "foundation/config/build_config.h"
#include "api/api_exception.h"
#include "api/api_service.h"
#include "files/services/authenticated_file_download_service.h"
#include "files/services/files_api.h"
#include "files/services/system_file_open_io.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace veltro::eia {

namespace {

QString hostOf(const QString &base) { return QUrl(base).host().toLower(); }

QString trimmedBase() {
  QString base = BuildConfig::apiBase();
  while (base.endsWith(u'/')) base.chop(1);
  return base;
}

int portOf(const QUrl &url) { return url.port(url.scheme().toLower() == u"https" ? 443 : 80); }

bool acceptedShareLink(const QString &link, const QString &access, const EiaShareHosts &hosts) {
  const QUrl url(link, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != u"https" || !url.userInfo().isEmpty() || url.hasQuery()) return false;
  const QString host = url.host().toLower();
  if (access == u"existing_public_report") {
    static const QRegularExpression path(QStringLiteral("^/api/project/[^/]+/result$"));
    return !hosts.aiApiHost.isEmpty() && host == hosts.aiApiHost && !url.hasFragment() &&
           path.match(url.path()).hasMatch();
  }
  if (access == u"existing_workspace_permission") {
    if (hosts.viewerHost.isEmpty() || host != hosts.viewerHost || url.path() != u"/") return false;
    const QString fragment = url.fragment(QUrl::FullyDecoded);
    if (!fragment.startsWith(QStringLiteral("/eia_review?project_id="))) return false;
    const QUrlQuery query(QUrl(fragment).query());
    return query.queryItems().size() == 2 && !query.queryItemValue(QStringLiteral("project_id")).trimmed().isEmpty();
  }
  return false;
}

bool isPdfContentType(QByteArrayView contentType) {
  return contentType.trimmed().toByteArray().toLower().startsWith("application/pdf");
}

constexpr QByteArrayView kPdfMagic("%PDF-");
// A fast server keeps the stream full, so it answers at once: the window gets a turn between
// fragments once writing took a few milliseconds.
constexpr qint64 kBusyTurnMs = 4;

// The report on its way to disk: a file of a fresh name in the save folder, removed unless kept.
class PartialReport {
 public:
  PartialReport() = default;
  PartialReport(const PartialReport &) = delete;
  PartialReport &operator=(const PartialReport &) = delete;
  ~PartialReport() { discard(); }

  [[nodiscard]] bool isOpen() const { return m_created; }

  bool create(const QDir &folder) {
    if (!folder.mkpath(QStringLiteral("."))) return false;
    for (int attempt = 0; attempt < 16; ++attempt) {
      const QString name =
          QStringLiteral(".report-%1.part").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
      m_file.setFileName(folder.filePath(name));
      // NewOnly: a name someone else holds is never opened, let alone removed later.
      if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        m_created = true;
        return true;
      }
      if (!QFileInfo::exists(m_file.fileName())) return false;
    }
    return false;
  }

  bool write(QByteArrayView bytes) { return m_file.write(bytes.data(), bytes.size()) == bytes.size(); }

  // Gives the complete file the first free path of the name; that path, or empty.
  QString keepAs(const QDir &folder, const QString &name) {
    m_file.close();
    if (m_file.error() != QFileDevice::NoError) return {};
    for (int attempt = 0; attempt < 8; ++attempt) {
      const QString path = files::unusedSavedFilePath(folder, name);
      if (path.isEmpty()) return {};
      // rename() never replaces a file: one that appeared meanwhile makes it try the next name.
      if (QFile::rename(m_file.fileName(), path)) {
        m_created = false;
        return QFileInfo(path).absoluteFilePath();
      }
      if (!QFileInfo::exists(path)) return {};
    }
    return {};
  }

  void discard() {
    if (!m_created) return;
    m_created = false;
    m_file.close();
    QFile::remove(m_file.fileName());
  }

 private:
  QFile m_file;
  bool m_created = false;
};

}  // namespace

EiaReportActionError::EiaReportActionError(QString code) : std::runtime_error(code.toStdString()), m_code(std::move(code)) {}

EiaShareHosts EiaShareHosts::configured() { return {hostOf(BuildConfig::aiBase()), hostOf(BuildConfig::webHost())}; }

QString eiaReportFileName(const QString &title) {
  static const QRegularExpression unsafe(QStringLiteral("[\\\\/:*?\"<>|\\r\\n]+"));
  QString name = title;
  name.replace(unsafe, QStringLiteral("_"));
  return name.trimmed() + QStringLiteral("_审核报告.pdf");
}

bool isEiaReportPdf(QByteArrayView contentType, QByteArrayView body) {
  return isPdfContentType(contentType) && body.size() >= kPdfMagic.size() && body.first(kPdfMagic.size()) == kPdfMagic;
}

std::optional<QString> readEiaShareAnswer(const QByteArray &bytes, bool confirmed, const EiaShareHosts &hosts) {
  const std::optional<Json> parsed = json::tryParse(bytes);
  if (!parsed || !parsed->is_object()) throw EiaReportActionError(QStringLiteral("invalid_share_link"));
  if (json::toText(json::find(*parsed, "status")) != u"ok") api::ApiService::buildApiExceptionFromPayload(*parsed)->raise();
  const Json *data = json::find(*parsed, "data");
  const Json empty = Json::object();
  const Json &d = data && data->is_object() ? *data : empty;
  if (json::toBool(json::find(d, "requires_confirmation")).value_or(false) && !confirmed) return std::nullopt;
  const QString link = json::toText(json::find(d, "share_url"));
  if (!acceptedShareLink(link, json::toText(json::find(d, "access")), hosts)) {
    throw EiaReportActionError(QStringLiteral("invalid_share_link"));
  }
  return link;
}

QString eiaResultTicket(const QString &resultUrl, const QString &apiBase) {
  const QUrl link(resultUrl.trimmed(), QUrl::StrictMode);
  QString base = apiBase;
  while (base.endsWith(u'/')) base.chop(1);
  const QUrl service(base);
  const bool sameOrigin = link.isValid() && !link.host().isEmpty() &&
                          link.scheme().toLower() == service.scheme().toLower() &&
                          link.host().toLower() == service.host().toLower() && portOf(link) == portOf(service);
  if (!sameOrigin || link.path() != service.path() + QStringLiteral("/eia_review/result_view.php")) {
    throw EiaReportActionError(QStringLiteral("invalid_result_entry"));
  }
  const QString ticket = QUrlQuery(link).queryItemValue(QStringLiteral("ticket"), QUrl::FullyDecoded);
  if (ticket.isEmpty()) throw EiaReportActionError(QStringLiteral("project_required"));
  return ticket;
}

EiaReportActionsService::EiaReportActionsService(ActivityRegistry &activity)
    : m_activity(activity), m_scope(std::make_unique<net::RequestScope>()), m_hosts(EiaShareHosts::configured()) {}

EiaReportActionsService::~EiaReportActionsService() { dispose(); }

void EiaReportActionsService::cancel() {
  if (m_disposed) return;
  m_scope->cancelAll();
  m_scope->reset();
}

void EiaReportActionsService::dispose() {
  if (m_disposed) return;
  m_disposed = true;
  m_scope->cancelAll();
}

net::HttpRequest EiaReportActionsService::_actionRequest(QString action, QString contextId, QString projectId,
                                                        QString resultUrl, QString sessionToken, bool confirmed,
                                                        Progress onProgress) {
  if (sessionToken.trimmed().isEmpty() || contextId.trimmed().isEmpty()) {
    throw EiaReportActionError(QStringLiteral("identity_required"));
  }
  const QString ticket = projectId.isEmpty() ? eiaResultTicket(resultUrl, BuildConfig::apiBase()) : QString();
  QList<std::pair<QString, QString>> fields{{QStringLiteral("action"), action},
                                            {QStringLiteral("id"), projectId},
                                            {QStringLiteral("ticket"), ticket},
                                            {QStringLiteral("contextId"), contextId}};
  if (confirmed) fields.append({QStringLiteral("confirmed"), QStringLiteral("1")});
  net::HttpRequest request;
  request.method = "POST";
  request.url = QUrl(trimmedBase() + QStringLiteral("/eia_review/report_actions.php"));
  request.headers = files::FilesApi::buildScopedFileAccessHeaders(contextId, sessionToken);
  request.body = net::HttpBody::bytes(net::formEncode(fields), "application/x-www-form-urlencoded");
  request.timeout = std::chrono::seconds(120);
  request.maxRedirects = 0;
  request.returnRedirects = false;
  request.maxAnswerSize = 0;
  request.scope = m_scope.get();
  request.downloadProgress = std::move(onProgress);
  return request;
}

QCoro::Task<net::HttpResponse> EiaReportActionsService::_request(QString action, QString contextId, QString projectId,
                                                                 QString resultUrl, QString sessionToken, bool confirmed,
                                                                 Progress onProgress) {
  net::HttpRequest request =
      _actionRequest(action, contextId, projectId, resultUrl, sessionToken, confirmed, std::move(onProgress));
  net::HttpResponse response = co_await net::HttpClient::shared().send(std::move(request));
  if (response.status < 200 || response.status > 299) {
    throw net::HttpError(net::HttpFailure::Other, QStringLiteral("report action answered %1").arg(response.status));
  }
  co_return response;
}

QCoro::Task<std::optional<EiaSavedReport>> EiaReportActionsService::download(QString contextId, IsCurrent isCurrent,
                                                                             Progress onProgress, QString projectId,
                                                                             QString resultUrl, QString sessionToken,
                                                                             QString title) {
  co_return co_await m_activity.fileOperation<std::optional<EiaSavedReport>>(
      [this, contextId, isCurrent, onProgress, projectId, resultUrl, sessionToken,
       title]() -> QCoro::Task<std::optional<EiaSavedReport>> {
        net::HttpRequest request = _actionRequest(QStringLiteral("download"), contextId, projectId, resultUrl,
                                                  sessionToken, false, onProgress);
        const QDir folder(m_saveFolder ? m_saveFolder() : files::defaultSavedFilesFolder());
        // The scope goes with the service: nothing of it is touched once it is gone or disposed.
        const QPointer<net::RequestScope> scope = m_scope.get();
        const std::unique_ptr<net::HttpStream> stream = co_await net::HttpClient::shared().open(std::move(request));
        if (stream->status() < 200 || stream->status() > 299) {
          throw net::HttpError(net::HttpFailure::Other, QStringLiteral("report action answered %1").arg(stream->status()));
        }
        const QByteArray contentType = stream->header("content-type");
        if (!isPdfContentType(contentType)) throw EiaReportActionError(QStringLiteral("invalid_pdf"));
        const auto dropped = [&] { return (isCurrent && !isCurrent()) || !scope || scope->isCancelled(); };

        PartialReport partial;
        QByteArray head;  // the first bytes, until "%PDF-" can be checked
        QElapsedTimer busy;
        busy.start();
        for (;;) {
          if (busy.elapsed() >= kBusyTurnMs) {
            co_await async::yieldToEventLoop();
            busy.start();
          }
          const std::optional<QByteArray> chunk = co_await stream->read();
          if (dropped()) co_return std::nullopt;
          if (!chunk) break;
          if (partial.isOpen()) {
            if (!partial.write(*chunk)) throw EiaReportActionError(QStringLiteral("save_failed"));
            continue;
          }
          head += *chunk;
          if (head.size() < kPdfMagic.size()) continue;
          // Nothing reaches the disk before the answer shows it is a PDF.
          if (!isEiaReportPdf(contentType, head)) throw EiaReportActionError(QStringLiteral("invalid_pdf"));
          if (!partial.create(folder)) throw EiaReportActionError(QStringLiteral("save_failed"));
          const bool written = partial.write(head);
          head = QByteArray();
          if (!written) throw EiaReportActionError(QStringLiteral("save_failed"));
        }
        if (!partial.isOpen()) throw EiaReportActionError(QStringLiteral("invalid_pdf"));
        const QString path = partial.keepAs(folder, files::plainSavedFileName(eiaReportFileName(title)));
        if (path.isEmpty()) throw EiaReportActionError(QStringLiteral("save_failed"));
        co_return EiaSavedReport{QFileInfo(path).fileName(), path, path, false};
      });
}

QCoro::Task<std::optional<QString>> EiaReportActionsService::shareLink(QString contextId, QString projectId,
                                                                       QString resultUrl, QString sessionToken,
                                                                       bool confirmed) {
  const net::HttpResponse response =
      co_await _request(confirmed ? QStringLiteral("share_confirm") : QStringLiteral("share_status"), contextId,
                        projectId, resultUrl, sessionToken, confirmed, {});
  co_return readEiaShareAnswer(response.body, confirmed, m_hosts);
}

QCoro::Task<> EiaReportActionsService::open(EiaSavedReport file) {
  if (file.uri.isEmpty()) co_return;
  const bool opened = m_opener ? co_await m_opener(file.uri) : co_await files::openLocalFileWithSystemApp(file.uri);
  if (!opened) throw EiaReportActionError(QStringLiteral("open_failed"));
}

}  // namespace veltro::eia
