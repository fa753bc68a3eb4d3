/*
 * Serves one 3D view over a loopback HTTP server: a generated HTML page and the renderer files
 * that page loads. start() listens first and then stores the port, because url(), origin() and the
 * Host check are all built from it. Requests enter through handle(), which turns failures into a
 * dropped connection, and go on to answer(), which checks host, method and channel prefix before
 * it looks at a name. The channel ties the parts together: it is the first path segment of the
 * URLs and the tag on messages between the page script and the application.
 */
#include "devices/services/scene3d_asset_server.h"

#include "foundation/json/json.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <stdexcept>

namespace veltro::devices {

namespace {

// Used both as a path below the asset root and as a URL relative to the page, so it has to keep
// matching kAssetPattern or the page's import would get a 404.
constexpr char kRendererName[] = "assets/scene3d/renderer.js";

// Each byte becomes two digits, so 24 bytes give 48 characters and 16 give 32. The buffer starts
// uninitialized because the loop overwrites every byte; bounded(256) yields 0 to 255.
QByteArray secureHex(int bytes) {
  QByteArray random(bytes, Qt::Uninitialized);
  for (char &byte : random) byte = char(QRandomGenerator::system()->bounded(256));
  return random.toHex();
}

// Base of every answer, refusals included, so the three protective headers cannot be forgotten on
// one path. Content-Type is appended by answer() on the 200 paths only.
net::LoopbackReply reply(int status) {
  net::LoopbackReply answer;
  answer.status = status;
  answer.headers = {{"Cache-Control", "no-store"},
                    {"X-Content-Type-Options", "nosniff"},
                    {"Cross-Origin-Resource-Policy", "same-origin"}};
  return answer;
}

// Relies on kAssetPattern having already limited the name to .js, .css or .json, which is why the
// last case needs no test. A new extension in the pattern needs a branch here, or it would be sent
// as JSON.
QByteArray assetType(const QString &name) {
  if (name.endsWith(QStringLiteral(".js"))) return "application/javascript";
  if (name.endsWith(QStringLiteral(".css"))) return "text/css";
  return "application/json";
}

// Yields a quoted and escaped literal, so quotes or backslashes in the text cannot end the string
// early inside the script.
QString jsonString(const QString &text) { return QString::fromStdString(json::str(text).dump()); }

}  // namespace

QString newScene3dChannel() { return QString::fromLatin1(secureHex(24)); }

// The page script drops "state" messages until the renderer is mounted, so a sender has to wait
// for "ready" and then send the current state. Layout is applied only when its JSON text changes,
// and a reset happens only when resetRevision differs from the one seen before; the first state
// just records it. A failure while opening the bridge, importing or applying state is reported as
// "unavailable".
QString scene3dDocument(const QString &channel, const QString &rendererUrl, const QString &origin, const QString &nonce) {
  // Everything is denied first, then scripts and styles are allowed by nonce or from the server's
  // origin. The origin is needed because the imported renderer file carries no nonce.
  const QString policy = QStringLiteral(
                             "default-src 'none'; script-src 'nonce-%1' %2; style-src 'nonce-%1' %2; img-src data:; "
                             "connect-src 'none'; base-uri 'none'; form-action 'none'")
                             .arg(nonce, origin);
  // The page's side of the bridge: qwebchannel.js is injected before the page's own script, so the
  // bridge object is there once the channel opens; a page loaded without it reports nothing.
  QString script = QStringLiteral(R"JS(
const channel = %1;
const origin = %2;
const rendererUrl = %3;
const native = true;
let view = null;
let layoutKey = '';
let resetRevision = null;
let disposed = false;
let bridge = null;
const root = document.getElementById('scene');
function send(type, extra) {
  const text = JSON.stringify(Object.assign({channel: channel, type: type}, extra || {}));
  if (native) {
    if (bridge) bridge.post('Scene3dEvent', JSON.stringify([text]));
  } else {
    window.parent.postMessage(text, origin);
  }
}
function dispose() {
  if (disposed) return;
  disposed = true;
  const current = view;
  view = null;
  if (current) { try { current.dispose(); } catch (e) {} }
}
window.scene3dReceive = function (data) {
  if (disposed || !data || data.channel !== channel) return;
  if (data.type === 'dispose') { dispose(); return; }
  if (data.type !== 'state' || !view) return;
  try {
    root.style.visibility = data.active === true ? 'visible' : 'hidden';
    root.style.pointerEvents = data.interactive === false ? 'none' : 'auto';
    const key = JSON.stringify(data.layout);
    if (key !== layoutKey) { view.setLayout(data.layout); layoutKey = key; }
    view.setSelection(data.selection);
    view.setInterior(data.interior);
    if (resetRevision !== null && resetRevision !== data.resetRevision) view.reset();
    resetRevision = data.resetRevision;
    if (data.active === true) view.resize();
  } catch (e) {
    send('unavailable');
  }
};
if (!native) {
  window.addEventListener('message', function (event) {
    if (event.source !== window.parent || event.origin !== origin || typeof event.data !== 'string') return;
    let data;
    try { data = JSON.parse(event.data); } catch (e) { return; }
    window.scene3dReceive(data);
  });
}
window.addEventListener('pagehide', dispose);
function openBridge() {
  return new Promise(function (resolve, reject) {
    const open = function () {
      try {
        new QWebChannel(qt.webChannelTransport, function (c) {
          const object = c.objects.Scene3dEvent;
          if (object) resolve(object); else reject(new Error('no bridge object'));
        });
      } catch (e) { reject(e); }
    };
    if (typeof QWebChannel === 'function' && typeof qt !== 'undefined' && qt.webChannelTransport) open();
    else document.addEventListener('DOMContentLoaded', open, {once: true});
  });
}
(async function () {
  try {
    if (native) bridge = await openBridge();
    const renderer = await import(rendererUrl);
    const mounted = renderer.mount(root, {
      toolbar: false,
      onAnchor: function (anchor) { send('anchor', {anchor: anchor}); },
      onSelect: function (selection) { send('select', {selection: selection}); },
      onError: function () { send('unavailable'); }
    });
    // No WebGL 2 (or no root): said at once, so the view falls back without waiting for its limit.
    if (!mounted) { send('unavailable'); return; }
    view = mounted;
    view.setEditing(false);
    send('ready');
  } catch (e) {
    send('unavailable');
  }
})();
)JS")
                       .arg(jsonString(channel), jsonString(origin), jsonString(rendererUrl));
  // The three values go through one arg() call, which replaces in a single pass. Chained calls
  // would rescan the inserted script and policy, and a percent sign followed by a digit in them
  // would be taken for a placeholder.
  return QStringLiteral("<!doctype html>\n<html><head><meta charset=\"utf-8\">"
                        "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1,maximum-scale=1\">"
                        "<meta http-equiv=\"Content-Security-Policy\" content=\"%1\">"
                        "<style nonce=\"%2\">html,body,#scene{margin:0;width:100%;height:100%;overflow:hidden}"
                        "#scene{touch-action:none}</style></head>"
                        "<body><div id=\"scene\"></div><script type=\"module\" nonce=\"%2\">%3</script></body></html>\n")
      .arg(policy, nonce, script);
}

// Only the renderer file is tested; the parent is returned without a check. For example,
// "/opt/app/bin" without the file gives "/opt/app", and if nothing is there either, asset requests
// end in 404.
QString Scene3dAssetServer::assetRoot(const QString &programFolder) {
  if (QFileInfo::exists(programFolder + u'/' + QLatin1String(kRendererName))) return programFolder;
  return QDir::cleanPath(programFolder + QStringLiteral("/.."));
}

QString Scene3dAssetServer::applicationAssetRoot() { return assetRoot(QCoreApplication::applicationDirPath()); }

Scene3dAssetServer::Scene3dAssetServer(QString channel, QString assetRoot)
    : m_channel(std::move(channel)), m_assetRoot(std::move(assetRoot)) {
  // The server is a QObject child of this object, which frees it, and the callback may therefore
  // hold a plain `this`.
  m_server = new net::LoopbackServer([this](net::LoopbackRequest request) { return handle(std::move(request)); }, this);
}

// The child server is deleted by the QObject base destructor, after this class's members are gone.
// Closing it here ends its work while the members used by the handler still exist.
Scene3dAssetServer::~Scene3dAssetServer() { dispose(); }

std::unique_ptr<Scene3dAssetServer> Scene3dAssetServer::start(const QString &channel, const QString &assetRoot) {
  // The constructor is private, so std::make_unique cannot call it. If listen() fails, the
  // unique_ptr destroys the half-started server as the exception leaves.
  std::unique_ptr<Scene3dAssetServer> server(new Scene3dAssetServer(channel, assetRoot));
  if (!server->m_server->listen()) throw std::runtime_error(server->m_server->errorString().toStdString());
  server->m_port = server->m_server->port();
  return server;
}

QUrl Scene3dAssetServer::url() const { return QUrl(origin() + u'/' + m_channel + QStringLiteral("/index.html")); }

QString Scene3dAssetServer::origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

void Scene3dAssetServer::dispose() {
  if (m_disposed) return;
  m_disposed = true;
  m_server->close();
}

QCoro::Task<std::optional<net::LoopbackReply>> Scene3dAssetServer::handle(net::LoopbackRequest request) {
  if (m_disposed) co_return std::nullopt;
  try {
    co_return answer(request);
  } catch (...) {
    // A failure ends this request only; the connection is cut rather than answered half.
    co_return std::nullopt;
  }
}

net::LoopbackReply Scene3dAssetServer::answer(const net::LoopbackRequest &request) const {
  const QList<QByteArray> hosts = request.headerValues("host");
  const QByteArray authority = "127.0.0.1:" + QByteArray::number(m_port);
  // Exactly one Host header with the literal address and port is accepted. "localhost:<port>", a
  // missing header or two equal headers get 403.
  if (hosts.size() != 1 || hosts.first() != authority) return reply(403);
  const bool head = request.method == "HEAD";
  if (!head && request.method != "GET") return reply(403);
  // The closing slash is part of the comparison, so a longer segment that merely begins with the
  // channel does not match.
  const QByteArray prefix = '/' + m_channel.toLatin1() + '/';
  if (!request.path.startsWith(prefix) || request.query) return reply(403);
  const QByteArray rest = request.path.mid(prefix.size());
  if (rest == "index.html") {
    net::LoopbackReply page = reply(200);
    page.headers.append({QByteArray("Content-Type"), QByteArray("text/html; charset=utf-8")});
    // HEAD gets the same status and headers as GET but no body, so no nonce is drawn for it.
    if (!head) {
      // Resolving against ".../<channel>/index.html" replaces the last segment and gives
      // ".../<channel>/assets/scene3d/renderer.js", so the renderer request passes the same prefix
      // check.
      const QString renderer = url().resolved(QUrl(QString::fromLatin1(kRendererName))).toString();
      page.body = scene3dDocument(m_channel, renderer, origin(), QString::fromLatin1(secureHex(16))).toUtf8();
    }
    return page;
  }
  static const QRegularExpression pattern(QString::fromLatin1(kAssetPattern));
  const QString name = QString::fromLatin1(rest);
  if (!pattern.match(name).hasMatch()) return reply(404);
  // The pattern keeps names inside the folder; the canonical path keeps out links that lead elsewhere.
  const QString folder = QFileInfo(m_assetRoot + QStringLiteral("/assets/scene3d")).canonicalFilePath();
  const QFileInfo file(m_assetRoot + u'/' + name);
  const QString path = file.canonicalFilePath();
  // canonicalFilePath() is empty for something that does not exist. The slash after the folder
  // matters: without it a sibling such as "assets/scene3d-old" would count as inside.
  if (folder.isEmpty() || path.isEmpty() || !path.startsWith(folder + u'/') || !file.isFile()) return reply(404);
  QFile source(path);
  if (!source.open(QIODevice::ReadOnly)) return reply(404);
  net::LoopbackReply asset = reply(200);
  asset.headers.append({QByteArray("Content-Type"), assetType(name)});
  if (!head) asset.body = source.readAll();
  return asset;
}

}  // namespace veltro::devices
