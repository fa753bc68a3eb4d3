/*
 * Serves one in-memory document and the office viewer's assets over HTTP on 127.0.0.1. start reads
 * the manifest, picks a random channel and only then listens; url gives the page address with that
 * channel in its path. Each request passes through handle, which checks host, origin, channel and
 * path before it looks at what is asked for, and answers with the document or a manifest-listed
 * asset. Asset reads may suspend, so disposal is checked again after them.
 */
#include "files/services/veltro_office_asset_server.h"

#include "foundation/json/json.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <stdexcept>

namespace veltro::files {

namespace {

net::LoopbackReply withSecurityHeaders(int status) {
  net::LoopbackReply reply;
  reply.status = status;
  reply.headers = {{"Cache-Control", "no-store"},
                   {"X-Content-Type-Options", "nosniff"},
                   {"Referrer-Policy", "no-referrer"},
                   {"Content-Security-Policy", VeltroOfficeAssetServer::kContentSecurityPolicy}};
  return reply;
}

}  // namespace

// Looks for the manifest beside the program first. The fallback one level up is returned
// unchecked, so a missing folder shows only when an asset is opened. Both results end in a slash
// because file names are appended directly.
QString VeltroOfficeAssetServer::assetFolder(const QString &programFolder) {
  const QString beside = programFolder + QStringLiteral("/assets/veltro_office/");
  if (QFileInfo::exists(beside + QStringLiteral("manifest.json"))) return beside;
  return programFolder + QStringLiteral("/../assets/veltro_office/");
}

VeltroOfficeAssetServer::AssetSource VeltroOfficeAssetServer::applicationAssets() {
  const QString folder = assetFolder(QCoreApplication::applicationDirPath());
  // The path is joined as given, so callers must limit it: start asks for manifest.json and handle
  // only for names the manifest lists.
  return [folder](QString path) -> QCoro::Task<QByteArray> {
    QFile file(folder + path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("office viewer asset missing");
    co_return file.readAll();
  };
}

VeltroOfficeAssetServer::VeltroOfficeAssetServer(QByteArray bytes, QString name, QSet<QString> assets, AssetSource source)
    : m_assets(std::move(assets)), m_name(std::move(name)), m_bytes(std::move(bytes)), m_source(std::move(source)) {
  // The handler is a plain member call: nothing of a closure is used once it waits.
  m_server = new net::LoopbackServer([this](net::LoopbackRequest request) { return handle(std::move(request)); }, this);
}

VeltroOfficeAssetServer::~VeltroOfficeAssetServer() { dispose(); }

QCoro::Task<std::unique_ptr<VeltroOfficeAssetServer>> VeltroOfficeAssetServer::start(QByteArray bytes, QString name,
                                                                                    AssetSource assets) {
  if (bytes.size() > kMaxDocumentBytes) throw std::invalid_argument("文档超过 128 MB");
  const QByteArray manifestBytes = co_await assets(QStringLiteral("manifest.json"));
  const Json manifest = Json::parse(manifestBytes.constBegin(), manifestBytes.constEnd());
  if (!manifest.is_array()) throw std::runtime_error("office viewer manifest is not a list");
  QSet<QString> names;
  for (const Json &entry : manifest) {
    if (!entry.is_string()) throw std::runtime_error("office viewer manifest lists a non-text entry");
    names.insert(QString::fromStdString(entry.get<std::string>()));
  }
  // 24 bytes from the system generator become 48 hex digits, the path prefix a client must know to
  // get past handle.
  QByteArray random(24, Qt::Uninitialized);
  for (char &byte : random) byte = char(QRandomGenerator::system()->bounded(256));
  std::unique_ptr<VeltroOfficeAssetServer> server(
      new VeltroOfficeAssetServer(std::move(bytes), std::move(name), std::move(names), std::move(assets)));
  // Set before listening, so that no request is compared with an empty channel.
  server->m_channel = QString::fromLatin1(random.toHex());
  if (!server->m_server->listen()) throw std::runtime_error(server->m_server->errorString().toStdString());
  co_return server;
}

QUrl VeltroOfficeAssetServer::url() const {
  QUrl url(origin() + u'/' + m_channel + QStringLiteral("/index.html"));
  // A fragment is not sent to the server; it hands the channel to the page's own script.
  url.setFragment(QStringLiteral("native=1&channel=") + m_channel);
  return url;
}

QString VeltroOfficeAssetServer::origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server->port()); }

void VeltroOfficeAssetServer::dispose() {
  // The destructor calls this too, so a second call must do nothing. The flag is set before
  // closing, so that a handler resuming later sees it.
  if (m_disposed) return;
  m_disposed = true;
  m_server->close();
}

// Replies carry nosniff, so the browser relies on these types: a script under the wrong one is
// refused, and streaming compilation of WebAssembly needs application/wasm.
QByteArray VeltroOfficeAssetServer::contentType(const QString &path) {
  if (path.endsWith(QStringLiteral(".html"))) return "text/html; charset=utf-8";
  if (path.endsWith(QStringLiteral(".js")) || path.endsWith(QStringLiteral(".mjs"))) return "application/javascript";
  if (path.endsWith(QStringLiteral(".wasm"))) return "application/wasm";
  if (path.endsWith(QStringLiteral(".css"))) return "text/css";
  if (path.endsWith(QStringLiteral(".json"))) return "application/json; charset=utf-8";
  if (path.endsWith(QStringLiteral(".ttf"))) return "font/ttf";
  if (path.endsWith(QStringLiteral(".woff2"))) return "font/woff2";
  if (path.endsWith(QStringLiteral(".otf"))) return "font/otf";
  return "application/octet-stream";
}

// Leaves the same characters unescaped as JavaScript's encodeURIComponent, so the page can decode
// the name with its counterpart. The result is plain ASCII, fit for a header: "a b" becomes
// "a%20b".
QByteArray VeltroOfficeAssetServer::encodeUriComponent(const QString &text) {
  return text.toUtf8().toPercentEncoding("-_.!~*'()");
}

QCoro::Task<std::optional<net::LoopbackReply>> VeltroOfficeAssetServer::handle(net::LoopbackRequest request) {
  if (m_disposed) co_return withSecurityHeaders(403);
  const QList<QByteArray> hosts = request.headerValues("host");
  if (hosts.size() > 1) co_return withSecurityHeaders(500);
  const QByteArray expectedHost = "127.0.0.1:" + QByteArray::number(port());
  // The port is part of the comparison; a page that reaches this server under another host name is
  // refused.
  if (hosts.isEmpty() || hosts.first() != expectedHost) co_return withSecurityHeaders(403);
  const QList<QByteArray> origins = request.headerValues("origin");
  const QByteArray ownOrigin = origin().toLatin1();
  // A request without an Origin header passes, since browsers omit it on ordinary same-origin
  // GETs.
  for (const QByteArray &sent : origins) {
    if (sent != ownOrigin) co_return withSecurityHeaders(403);
  }
  const QByteArray folder = '/' + m_channel.toLatin1() + '/';
  if (!request.path.startsWith(folder)) co_return withSecurityHeaders(403);
  const QByteArray rest = request.path.mid(folder.size());
  for (const QByteArray &segment : rest.split('/')) {
    if (segment == ".." || segment == "." || segment.contains('\\')) co_return withSecurityHeaders(403);
  }
  if (request.method != "GET") co_return withSecurityHeaders(404);
  if (request.query) co_return withSecurityHeaders(404);
  if (rest == "document") {
    net::LoopbackReply reply = withSecurityHeaders(200);
    reply.headers.append({QByteArray("Content-Type"), QByteArray("application/octet-stream")});
    reply.headers.append({QByteArray("X-Office-Name"), encodeUriComponent(m_name)});
    // QByteArray shares its data, so the document is not duplicated for each reply.
    reply.body = m_bytes;
    co_return reply;
  }
  const QString name = QString::fromLatin1(rest);
  // The manifest is the allow list: a file that lies in the folder but is not listed gets 404.
  if (!m_assets.contains(name)) co_return withSecurityHeaders(404);
  // The server may be destroyed while the source is awaited. `self` must be tested before
  // m_disposed, which is a member and cannot be read once the object is gone.
  QPointer<VeltroOfficeAssetServer> self = this;
  QByteArray body;
  try {
    body = co_await m_source(name);
  } catch (...) {
    if (!self || m_disposed) co_return std::nullopt;
    co_return withSecurityHeaders(500);
  }
  // Disposed while the asset was read: the connection is cut, never answered as an empty success.
  if (!self || m_disposed) co_return std::nullopt;
  net::LoopbackReply reply = withSecurityHeaders(200);
  reply.headers.append({QByteArray("Content-Type"), contentType(name)});
  reply.body = std::move(body);
  co_return reply;
}

}  // namespace veltro::files
