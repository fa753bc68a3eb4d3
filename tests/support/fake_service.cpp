/*
 * Scripts an HTTP server for tests and reads back what clients sent to it. Reply builders turn
 * JSON, text or files into server replies or per-request handlers, and the service registers these
 * as routes on its one embedded server. Starting the service chooses plain or TLS mode before
 * listening. Requests recorded by that server feed the lookup and counting methods, while free
 * functions decode a recorded body as JSON, form fields or multipart parts. Waiting is done by
 * turning the Qt event loop on the calling thread, so timers and posted events keep running while
 * a test waits.
 */
#include "fake_service.h"

#include "test_certificates.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <algorithm>

namespace veltro::test {

namespace {

QByteArray jsonText(const nlohmann::ordered_json &value) {
  return QByteArray::fromStdString(value.dump());
}

// The value of a parameter of a header value ("form-data; name=\"a\"; filename=\"b\"").
QByteArray headerParameter(const QByteArray &value, QByteArrayView parameter) {
  const QList<QByteArray> parts = value.split(';');
  // Starts at 1 because the first piece is the main value, such as "form-data", not a parameter.
  for (qsizetype i = 1; i < parts.size(); ++i) {
    const QByteArray part = parts[i].trimmed();
    const qsizetype equals = part.indexOf('=');
    if (equals < 0) continue;
    // Only the name found in the header is lower-cased, so callers must pass the parameter in
    // lower case.
    if (part.left(equals).trimmed().toLower() != parameter) continue;
    QByteArray found = part.mid(equals + 1).trimmed();
    // The size check keeps a lone quote character from being taken as both the opening and the
    // closing quote.
    if (found.size() >= 2 && found.startsWith('"') && found.endsWith('"')) found = found.mid(1, found.size() - 2);
    return found;
  }
  return {};
}

}  // namespace

// ------------------------------------------------------------------------------------------------

ServerReply FakeReply::json(int status, const nlohmann::ordered_json &body) {
  return ServerReply::json(status, jsonText(body));
}

ServerReply FakeReply::ok(const nlohmann::ordered_json &data) {
  nlohmann::ordered_json envelope;
  envelope["status"] = "ok";
  envelope["data"] = data;
  return json(200, envelope);
}

ServerReply FakeReply::error(int status, const QString &message, int errorCode) {
  nlohmann::ordered_json envelope;
  envelope["status"] = "error";
  envelope["message"] = message.toStdString();
  envelope["errorCode"] = errorCode;
  return json(status, envelope);
}

ServerReply FakeReply::text(int status, QByteArray body, QByteArray contentType) {
  return ServerReply::text(status, std::move(body), std::move(contentType));
}

ServerReply FakeReply::bytes(int status, QByteArray body, QByteArray contentType) {
  return ServerReply::bytes(status, std::move(body), std::move(contentType));
}

ServerReply FakeReply::empty(int status) {
  return ServerReply::empty(status);
}

ServerReply FakeReply::redirect(int status, QByteArray location) {
  return ServerReply::redirect(status, std::move(location));
}

ServerReply FakeReply::eventStream(const QList<QByteArray> &fragments, std::chrono::milliseconds interval) {
  return ServerReply::eventStream(fragments, interval);
}

ServerReply FakeReply::closeWithoutAnswer() {
  return ServerReply::closeWithoutAnswer();
}

ServerReply FakeReply::never() {
  return ServerReply::never();
}

FakeHandler FakeReply::range(QByteArray data, QByteArray contentType, bool honourRanges) {
  // The handler owns the moved data, so it can outlive this call. The reply is built per request
  // because it depends on the request being answered.
  return [data = std::move(data), contentType = std::move(contentType), honourRanges](const ServerRequest &request) {
    return ServerReply::range(request, data, contentType, honourRanges);
  };
}

FakeHandler FakeReply::download(veltro::server::ServedFile file) {
  return [file = std::move(file)](const ServerRequest &request) { return ServerReply::download(request, file); };
}

// ------------------------------------------------------------------------------------------------

FakeService::FakeService(QObject *parent) : QObject(parent) {}

FakeService::~FakeService() {
  m_server.close();
}

bool FakeService::start() {
  // Undoes an earlier startTls() on the same object: both the flag and the server's TLS
  // configuration go back to plain before listening.
  m_tls = false;
  m_server.setTlsConfiguration(QSslConfiguration());
  return m_server.listen(0);
}

bool FakeService::startTls() {
  const TestCertificates &certificates = testCertificates();
  // Returns before the flag or the server is touched, so a failed certificate setup leaves the
  // earlier mode in place.
  if (!certificates.isValid()) {
    qWarning("FakeService: no TLS certificates: %s", qPrintable(certificates.error));
    return false;
  }
  m_tls = true;
  m_server.setTlsConfiguration(certificates.serverConfiguration());
  return m_server.listen(0);
}

void FakeService::stop() {
  m_server.close();
}

QString FakeService::origin() const {
  return m_server.origin();
}

QUrl FakeService::url(const QString &pathAndQuery) const {
  return m_server.url(pathAndQuery);
}

QList<QSslCertificate> FakeService::caCertificates() const {
  // The flag records the last mode chosen and stop() does not clear it, so the list stays
  // available after a TLS service has stopped.
  if (!m_tls) return {};
  return {testCertificates().ca};
}

void FakeService::on(const QByteArray &method, const QString &path, ServerReply reply) {
  // The handler returns a copy of the stored reply, so the route gives the same answer however
  // often it is called.
  m_server.route(method, path, [reply = std::move(reply)](const ServerRequest &) { return reply; });
}

void FakeService::on(const QByteArray &method, const QString &path, FakeHandler handler) {
  m_server.route(method, path, std::move(handler));
}

void FakeService::onSequence(const QByteArray &method, const QString &path, QList<ServerReply> replies) {
  // Without this entry an empty script would make the last index -1 and the lookup below would go
  // out of range.
  if (replies.isEmpty()) replies.append(ServerReply::text(404, "no reply scripted"));
  // The position lives on the heap because the lambda's captures are const, and so that copies of
  // the handler advance one common counter.
  auto next = std::make_shared<qsizetype>(0);
  m_server.route(method, path, [replies = std::move(replies), next](const ServerRequest &) {
    // Once the script runs out, the last reply repeats: with two replies, successive calls use
    // indexes 0, 1, 1, 1.
    const qsizetype index = std::min(*next, replies.size() - 1);
    ++*next;
    return replies.at(index);
  });
}

void FakeService::onAnyOther(FakeHandler handler) {
  m_server.setFallback(std::move(handler));
}

void FakeService::clearRoutes() {
  m_server.clearRoutes();
}

QList<ServerRequest> FakeService::requests(const QByteArray &method, const QString &path) const {
  QList<ServerRequest> matching;
  for (const ServerRequest &request : m_server.requests()) {
    // "*" matches every method, but the path must be equal in full.
    if ((method == "*" || request.method == method) && request.path == path) matching.append(request);
  }
  return matching;
}

int FakeService::requestCount(const QByteArray &method, const QString &path) const {
  return int(requests(method, path).size());
}

ServerRequest FakeService::lastRequest() const {
  // constLast() must not be called on an empty list, so a default-constructed request stands for
  // "none yet".
  return m_server.requests().isEmpty() ? ServerRequest() : m_server.requests().constLast();
}

bool FakeService::waitForRequests(int count, int timeoutMs) {
  // Counts all recorded requests, whatever their route, and is also satisfied by more than
  // `count`.
  return waitFor([&] { return m_server.requests().size() >= count; }, timeoutMs);
}

void FakeService::setRecordBodiesAsDigest(bool digest) {
  m_server.setBodyRecording(digest ? HttpServer::BodyRecording::SizeAndDigest : HttpServer::BodyRecording::Full);
}

// ------------------------------------------------------------------------------------------------

bool waitFor(const std::function<bool()> &predicate, int timeoutMs) {
  if (predicate()) return true;
  // A negative QDeadlineTimer duration means "forever", so it is clamped to 0. The loop is then
  // skipped and the final check decides.
  const QDeadlineTimer deadline(std::max(0, timeoutMs));
  // Wakes the blocking turn below when the time is up, whatever else happens.
  QTimer alarm;
  alarm.setSingleShot(true);
  alarm.setTimerType(Qt::PreciseTimer);
  alarm.start(std::max(0, timeoutMs));
  while (!deadline.hasExpired()) {
    // A timer may fire a little before the deadline; a turn without one would then block for good.
    if (!alarm.isActive()) alarm.start(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // processEvents() leaves deleteLater() objects of this loop level pending, so they are deleted
    // explicitly here; a predicate may depend on them being gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (predicate()) return true;
  }
  return predicate();
}

nlohmann::ordered_json requestJson(const ServerRequest &request) {
  // With exceptions turned off, an empty or malformed body gives a discarded value instead of
  // throwing; test it with is_discarded().
  return nlohmann::ordered_json::parse(request.body.constBegin(), request.body.constEnd(), nullptr, false);
}

QList<std::pair<QString, QString>> requestForm(const ServerRequest &request) {
  QList<std::pair<QString, QString>> fields;
  if (request.body.isEmpty()) return fields;
  const auto decode = [](QByteArray text) {
    // Must come before percent-decoding, or an encoded plus would turn into a space: "a%2Bb+c" has
    // to become "a+b c".
    text.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
  };
  for (const QByteArray &pair : request.body.split('&')) {
    const qsizetype equals = pair.indexOf('=');
    if (equals < 0) {
      fields.emplaceBack(decode(pair), QString());
    } else {
      // Splits at the first '=' only, so "a=b=c" gives "a" and "b=c". Repeated names stay as
      // separate entries in body order.
      fields.emplaceBack(decode(pair.left(equals)), decode(pair.mid(equals + 1)));
    }
  }
  return fields;
}

QByteArray MultipartPart::header(QByteArrayView name) const {
  for (const auto &[key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return {};
}

QList<MultipartPart> requestMultipart(const ServerRequest &request) {
  const QByteArray boundary = headerParameter(request.header("content-type"), "boundary");
  if (boundary.isEmpty()) return {};
  const QByteArray &body = request.body;
  const QByteArray delimiter = "--" + boundary;
  QList<MultipartPart> parts;
  // Anything before the first delimiter is skipped.
  qsizetype pos = body.indexOf(delimiter);
  if (pos < 0) return {};
  pos += delimiter.size();
  for (;;) {
    // "--" right after a delimiter closes the body, and this is the only exit that returns parts.
    // Malformed or cut-off input gives an empty list, even when earlier parts were read.
    if (body.mid(pos, 2) == "--") return parts;
    if (body.mid(pos, 2) != "\r\n") return {};
    pos += 2;
    const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
    if (headEnd < 0) return {};
    MultipartPart part;
    for (const QByteArray &line : body.mid(pos, headEnd - pos).split('\n')) {
      // Splitting at '\n' leaves a '\r' on every line but the last, whose line end lies outside
      // the slice.
      const QByteArray trimmed = line.endsWith('\r') ? line.chopped(1) : line;
      const qsizetype colon = trimmed.indexOf(':');
      if (colon <= 0) continue;
      part.headers.emplaceBack(trimmed.left(colon), trimmed.mid(colon + 1).trimmed());
    }
    const QByteArray disposition = part.header("content-disposition");
    part.name = QString::fromUtf8(headerParameter(disposition, "name"));
    part.fileName = QString::fromUtf8(headerParameter(disposition, "filename"));
    part.contentType = part.header("content-type");
    const qsizetype contentStart = headEnd + 4;
    // The line break before a delimiter belongs to the delimiter, not to the content. With
    // boundary "b", content starting at "hi\r\n--b--" yields "hi"; the position then moves 2 + 3
    // bytes past it, onto the closing "--".
    const qsizetype next = body.indexOf(QByteArray("\r\n" + delimiter), contentStart);
    if (next < 0) return {};
    part.body = body.mid(contentStart, next - contentStart);
    parts.append(part);
    pos = next + 2 + delimiter.size();
  }
}

}  // namespace veltro::test
