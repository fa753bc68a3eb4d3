/*
 * Lists operation reports, fetches them as files and publishes HTML documents as share links over
 * HTTP. The requests run in one request scope, lent by the caller or owned here. JSON answers pass
 * through readEnvelope and file answers through readDelivery, and both report a failure as
 * OperationReportsException with the HTTP status. Time-outs become the same exception with status
 * 408, while other transport errors pass on as net::HttpError.
 */
#include "records/services/enterprise_operation_reports420_repository.h"

#include "foundation/net/http_client.h"
#include "work/models/enterprise_rows.h"
#include "records/services/government_workspace_client.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace veltro::records {

namespace {

QString withoutTrailingSlashes(QString text) {
  // The paths appended later begin with their own slash, as in shareHtmlDocument, so a slash left
  // here would be doubled.
  static const QRegularExpression kTrailing(QStringLiteral("/+$"));
  return text.remove(kTrailing);
}

// Runs a request, turning a time-out into the call's own text.
QCoro::Task<net::HttpResponse> sendWithin(net::HttpRequest request, QString timeoutText) {
  // Both parameters are taken by value because the coroutine frame must own them while the request
  // is suspended. The co_await stays inside the try so that a failure of the send is caught here.
  try {
    co_return co_await net::HttpClient::shared().send(std::move(request));
  } catch (const net::HttpError &error) {
    // The 408 is set locally; no server answer stands behind it.
    if (error.kind() == net::HttpFailure::Timeout) throw OperationReportsException(timeoutText, 408);
    throw;
  }
}

QString extensionOf(const QByteArray &contentType, bool print) {
  // Print mode decides before the content type is looked at. Otherwise a type that names neither
  // zip nor png counts as pdf, so "application/octet-stream" is saved as .pdf.
  if (print) return QStringLiteral("html");
  const QByteArray type = contentType.toLower();
  if (type.contains("zip")) return QStringLiteral("zip");
  if (type.contains("png")) return QStringLiteral("png");
  return QStringLiteral("pdf");
}

QString defaultName(const QString &extension, bool print) {
  if (print) return QStringLiteral("运行记录打印.html");
  if (extension == u"zip") return QStringLiteral("运行记录批量导出.zip");
  if (extension == u"png") return QStringLiteral("运行记录.png");
  return QStringLiteral("运行记录.pdf");
}

}  // namespace

EnterpriseOperationReports420Repository::EnterpriseOperationReports420Repository(Config config)
    : m_baseUrl(withoutTrailingSlashes(std::move(config.baseUrl))),
      m_contextId(std::move(config.contextId)),
      m_enterpriseId(std::move(config.enterpriseId)),
      m_token(std::move(config.token)),
      m_lentScope(config.client) {
  // An owned scope exists only when none was lent, and dispose relies on this to tell whose
  // requests it may cancel.
  if (m_lentScope == nullptr) m_ownedScope = std::make_unique<net::RequestScope>();
}

// Destroying the repository cancels what still runs in its own scope; requests in a lent scope are
// left to the lender.
EnterpriseOperationReports420Repository::~EnterpriseOperationReports420Repository() { dispose(); }

// Each request copies its limit when it is built, so a change affects later calls and not those
// already under way. The share limit is handed to the workspace client.
void EnterpriseOperationReports420Repository::setTimeLimits(std::chrono::milliseconds read, std::chrono::milliseconds share,
                                                             std::chrono::milliseconds delivery) {
  m_readLimit = read;
  m_shareLimit = share;
  m_deliveryLimit = delivery;
}

void EnterpriseOperationReports420Repository::dispose() {
  // A client lent by the caller stays open for it.
  if (m_ownedScope) m_ownedScope->cancelAll();
}

// The pointer is borrowed: a lent scope must outlive the repository's use of it.
net::RequestScope *EnterpriseOperationReports420Repository::scope() const {
  return m_lentScope != nullptr ? m_lentScope : m_ownedScope.get();
}

Json EnterpriseOperationReports420Repository::readEnvelope(int status, const QByteArray &body) {
  const std::optional<Json> reply = json::tryParse(QByteArrayView(body));
  // An answer that is not JSON says as little as one that is no object.
  if (!reply || !reply->is_object()) throw OperationReportsException(QString::fromUtf16(kUnavailableText), status);
  const Json *replyStatus = json::find(*reply, "status");
  // Success needs both HTTP 200 and a good "status" in the body. A 200 answer with any other
  // status throws, and the exception then carries 200.
  if (status == 200 && replyStatus != nullptr && (*replyStatus == "ok" || *replyStatus == "success")) {
    const Json *data = json::find(*reply, "data");
    // Missing data gives an empty map instead of an error, which loadReports turns into an empty
    // list.
    return data != nullptr && data->is_object() ? *data : Json::object();
  }
  // "error" is asked only when "message" is absent or null. A text that is blank after trimming is
  // replaced by the general one.
  const Json *message = json::firstNonNull(*reply, {"message"});
  if (message == nullptr) message = json::firstNonNull(*reply, {"error"});
  QString text = message != nullptr ? json::textOf(*message).trimmed() : QString();
  if (text.isEmpty()) text = QString::fromUtf16(kUnavailableText);
  throw OperationReportsException(text, status);
}

QString EnterpriseOperationReports420Repository::deliveryFileName(const QByteArray &contentType,
                                                                  const QByteArray &disposition, bool print) {
  const QString extension = extensionOf(contentType, print);
  // Only the extended filename*=UTF-8'' form is read; a header with just a plain filename gets the
  // default name.
  static const QRegularExpression kUtf8Name(QStringLiteral("filename\\*=UTF-8''([^;]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = kUtf8Name.match(QString::fromLatin1(disposition));
  if (!match.hasMatch()) return defaultName(extension, print);
  // Decoding comes before the folder cut so that encoded separators are seen too:
  // "..%2F..%2Freport.pdf" decodes to "../../report.pdf" and ends as "report.pdf".
  QString name = QUrl::fromPercentEncoding(match.captured(1).trimmed().toLatin1());
  // Only the base name: no folder of the server's choosing.
  name = name.mid(std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\')) + 1);
  // Control characters, outer blanks and leading dots go next. A name made of nothing else ends up
  // empty and falls back to the default.
  name.remove(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")));
  name = name.trimmed();
  while (name.startsWith(u'.')) name.remove(0, 1);
  if (name.isEmpty()) return defaultName(extension, print);
  // The extension of what was delivered, whatever the name says.
  const qsizetype dot = name.lastIndexOf(u'.');
  // With pdf delivered, "report.PDF" is returned as it stands. With zip delivered, "report.pdf" is
  // cut to "report" and becomes "report.zip".
  if (dot > 0) {
    if (name.mid(dot + 1).compare(extension, Qt::CaseInsensitive) == 0) return name;
    name.truncate(dot);
  }
  return name + u'.' + extension;
}

OperationRecordDelivery EnterpriseOperationReports420Repository::readDelivery(int status, const QByteArray &contentType,
                                                                              const QByteArray &disposition,
                                                                              const QByteArray &body, bool print) {
  // A file is recognised by status 200 and a content type without "json"; the body is not
  // inspected. A JSON answer is an envelope even with status 200.
  if (status == 200 && !contentType.toLower().contains("json")) {
    return {body, deliveryFileName(contentType, disposition, print)};
  }
  (void)readEnvelope(status, body);  // throws for every failure
  // Reached when the envelope reports success but no file came with it.
  throw OperationReportsException(QString::fromUtf16(kNotGeneratedText), status);
}

QCoro::Task<QList<Json>> EnterpriseOperationReports420Repository::loadReports() {
  net::HttpRequest request;
  request.url = QUrl(m_baseUrl + QLatin1String(kEndpoint));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("contextId"), m_contextId);
  query.addQueryItem(QStringLiteral("enterpriseId"), m_enterpriseId);
  request.url.setQuery(query);
  request.timeout = m_readLimit;
  request.scope = scope();
  request.setHeader("Authorization", "Bearer " + m_token.toUtf8());
  request.setHeader("X-VEltro-Identity-Context", m_contextId.toUtf8());
  request.setHeader("Content-Type", "application/json");
  const net::HttpResponse response = co_await sendWithin(std::move(request), QString::fromUtf16(kReadTimeoutText));
  // Throws for a failed answer, so the loop below sees only the data of a successful one.
  const Json data = readEnvelope(response.status, response.body);
  QList<Json> items;
  if (const Json *list = json::find(data, "items"); list != nullptr && list->is_array()) {
    for (const Json &item : *list) {
      // Entries that are not maps are skipped, so callers can read each item by key.
      if (item.is_object()) items.append(item);
    }
  }
  co_return items;
}

Json EnterpriseOperationReports420Repository::deliveryBody(const QStringList &ids, const QString &kind,
                                                           const OperationDeliveryOptions &options) const {
  const auto texts = [](const QStringList &list) {
    Json array = Json::array();
    for (const QString &text : list) array.push_back(json::str(text));
    return array;
  };
  const auto day = [](const std::optional<QDate> &date) {
    // An open date end is sent as an explicit null; the key itself stays in the body.
    return date ? json::str(date->toString(QStringLiteral("yyyy-MM-dd"))) : Json();
  };
  // An empty format list is sent as ["pdf"], so the request always names at least one format.
  // Empty id and outlet lists go out as empty arrays.
  return Json{{"enterpriseId", json::str(m_enterpriseId)},
              {"contextId", json::str(m_contextId)},
              {"kind", json::str(kind)},
              {"ids", texts(ids)},
              {"outletIds", texts(options.outletIds)},
              {"dateFrom", day(options.dateFrom)},
              {"dateTo", day(options.dateTo)},
              {"formats", texts(options.formats.isEmpty() ? QStringList{QStringLiteral("pdf")} : options.formats)},
              {"mode", options.print ? "print" : "export"}};
}

QCoro::Task<OperationRecordDelivery> EnterpriseOperationReports420Repository::deliver(QStringList ids, QString kind,
                                                                                      OperationDeliveryOptions options) {
  net::HttpRequest request;
  request.method = "POST";
  request.url = QUrl(m_baseUrl + QLatin1String(kEndpoint));
  request.timeout = m_deliveryLimit;
  request.scope = scope();
  request.maxAnswerSize = qint64(512) << 20;  // a ZIP of many documents
  request.setHeader("Authorization", "Bearer " + m_token.toUtf8());
  request.setHeader("X-VEltro-Identity-Context", m_contextId.toUtf8());
  request.setHeader("Content-Type", "application/json");
  request.body = net::HttpBody::bytes(json::dumpCompact(deliveryBody(ids, kind, options)), "application/json");
  const bool print = options.print;
  const net::HttpResponse response = co_await sendWithin(std::move(request), QString::fromUtf16(kDeliveryTimeoutText));
  // The print flag is needed again here because it decides the extension and the default name of
  // the delivered file.
  co_return readDelivery(response.status, response.contentType(), response.header("content-disposition"),
                         response.body, print);
}

QCoro::Task<QString> EnterpriseOperationReports420Repository::shareHtmlDocument(QString html, QString title,
                                                                                int validDays,
                                                                                std::optional<QString> password,
                                                                                std::function<bool()> isCurrent) {
  work::GovernmentWorkspaceService::Config config;
  config.contextId = m_contextId;
  config.isActive = std::move(isCurrent);
  config.token = m_token;
  // Sharing runs in the same scope as the other requests, so cancelling that scope covers it too.
  config.client = scope();
  config.endpoint = m_baseUrl + QStringLiteral("/government_workspace.php");
  GovernmentWorkspaceClient workspace(std::move(config), m_shareLimit);
  // One try spans both steps, so a time-out while saving or while publishing gives the same share
  // text.
  try {
    // The HTML is first saved as a standalone result; publishing then refers to it by the
    // version_id of that answer, so the two calls cannot be swapped or run side by side.
    const Json saved = co_await workspace.saveStandaloneResult(
        title, QStringLiteral("企业工作文档"),
        Json{{"source_type", "enterprise_html_snapshot"}, {"html_snapshot", json::str(html)}}, title);
    const Json *result = json::find(saved, "result");
    const QString versionId = result ? work::textForm(json::find(*result, "version_id")).value_or(QString()) : QString();
    const Json published = co_await workspace.shareHtml(versionId, password, validDays);
    // Strict parsing makes a malformed address invalid instead of repairing it. Anything but an
    // https link with a host is refused as a bad server answer, status 502.
    const QUrl link(work::textForm(json::find(published, "url")).value_or(QString()), QUrl::StrictMode);
    if (!link.isValid() || link.scheme() != u"https" || link.host().isEmpty()) {
      throw OperationReportsException(QString::fromUtf16(kShareLinkText), 502);
    }
    co_return link.toString();
  } catch (const net::HttpError &error) {
    if (error.kind() == net::HttpFailure::Timeout) throw OperationReportsException(QString::fromUtf16(kShareTimeoutText), 408);
    throw;
  }
}

// Lets the work layer create the repository through its base type alone. The lambda spells out its
// return type because make_unique would otherwise yield a pointer to the derived class.
work::OperationReportsFactory operationReportsFactory() {
  return [](work::EnterpriseOperationReports420Repository::Config config)
             -> std::unique_ptr<work::EnterpriseOperationReports420Repository> {
    return std::make_unique<EnterpriseOperationReports420Repository>(std::move(config));
  };
}

}  // namespace veltro::records
