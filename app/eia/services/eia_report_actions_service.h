#pragma once
// The report actions of a finished EIA review ("eia_review/report_actions.php"): the report as a
// PDF and its share link. Form-encoded POSTs on the one HTTP client, no redirects, 120 s to
// receive, cut off through the service's own request scope (dispose(), or cancelAll() of a
// running action).

#include "foundation/json/json.h"
#include "foundation/net/http_client.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace veltro {
class ActivityRegistry;
}

namespace veltro::eia {

// A failure of the report actions that is not the server's own: "identity_required",
// "invalid_result_entry", "project_required", "invalid_pdf", "save_failed", "invalid_share_link",
// "share_confirmation_failed", "open_failed".
class EiaReportActionError : public std::runtime_error {
 public:
  explicit EiaReportActionError(QString code);
  [[nodiscard]] const QString &code() const { return m_code; }

 private:
  QString m_code;
};

struct EiaSavedReport {
  QString fileName;
  QString path;
  QString uri;
  bool reused = false;
};

// The hosts a share link may name: the AI API host (public reports) and the cloud viewer host
// (workspace links).
struct EiaShareHosts {
  QString aiApiHost;
  QString viewerHost;
  [[nodiscard]] static EiaShareHosts configured();
};

// "<title with runs of \ / : * ? \" < > | CR LF as one _, trimmed>_审核报告.pdf".
[[nodiscard]] QString eiaReportFileName(const QString &title);
// Whether a download answer is a PDF: content type "application/pdf…" and "%PDF-" first.
[[nodiscard]] bool isEiaReportPdf(QByteArrayView contentType, QByteArrayView body);
// The share link of a share answer's bytes; none when the server asks for a confirmation first
// (and the call was not confirmed). Throws the server's ApiException for a status other than "ok",
// EiaReportActionError("invalid_share_link") for a link outside the rules.
[[nodiscard]] std::optional<QString> readEiaShareAnswer(const QByteArray &bytes, bool confirmed, const EiaShareHosts &hosts);
// The ticket of a direct result link: the link must be the service API base's
// "/eia_review/result_view.php". Throws "invalid_result_entry" or "project_required".
[[nodiscard]] QString eiaResultTicket(const QString &resultUrl, const QString &apiBase);

class EiaReportActionsService {
 public:
  using IsCurrent = std::function<bool()>;
  using Progress = std::function<void(qint64 received, qint64 total)>;
  // The folder a report is saved in (default: files::defaultSavedFilesFolder()).
  using SaveFolder = std::function<QString()>;
  using Opener = std::function<QCoro::Task<bool>(QString path)>;

  explicit EiaReportActionsService(ActivityRegistry &activity);
  ~EiaReportActionsService();

  void setSaveFolder(SaveFolder folder) { m_saveFolder = std::move(folder); }
  void setOpener(Opener opener) { m_opener = std::move(opener); }
  void setShareHosts(EiaShareHosts hosts) { m_hosts = std::move(hosts); }

  // Cuts off what runs now (a new action may start after it).
  void cancel();
  // Cuts off every request for good.
  void dispose();

  // Streams the report into a temporary file of the save folder: "%PDF-" is checked on the first
  // bytes, the file takes the report's name (numbered when taken) only once complete, and is removed
  // on any failure or cut-off. None when the identity changed or the service was disposed meanwhile.
  [[nodiscard]] QCoro::Task<std::optional<EiaSavedReport>> download(QString contextId, IsCurrent isCurrent,
                                                                    Progress onProgress, QString projectId,
                                                                    QString resultUrl, QString sessionToken,
                                                                    QString title);
  [[nodiscard]] QCoro::Task<std::optional<QString>> shareLink(QString contextId, QString projectId, QString resultUrl,
                                                              QString sessionToken, bool confirmed = false);
  // Throws "open_failed" when the system did not open it.
  [[nodiscard]] QCoro::Task<> open(EiaSavedReport file);

  [[nodiscard]] net::HttpRequest _actionRequest(QString action, QString contextId, QString projectId, QString resultUrl,
                                                QString sessionToken, bool confirmed, Progress onProgress);
  [[nodiscard]] QCoro::Task<net::HttpResponse> _request(QString action, QString contextId, QString projectId,
                                                        QString resultUrl, QString sessionToken, bool confirmed,
                                                        Progress onProgress);

 private:
  ActivityRegistry &m_activity;
  std::unique_ptr<net::RequestScope> m_scope;
  SaveFolder m_saveFolder;
  Opener m_opener;
  EiaShareHosts m_hosts;
  bool m_disposed = false;
};

}  // namespace veltro::eia
