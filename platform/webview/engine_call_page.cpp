#include "engine_call_page.h"

#include "web_own_page.h"
#include "web_page_rules.h"
#include "webview_log.h"

#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

namespace veltro::platform {

namespace {

constexpr char kHost[] = "call";

// The page: the stack's operations by name, each answering once through the bridge. A failure
// carries the stack's error name ("NotAllowedError", ...) or one of the page's own ("Closed" after
// release, "NoSender", "NoEncodings", "NotApplied" for the quality).
const char kIndex[] = R"HTML(<!doctype html><html><head><meta charset="utf-8">
<style>
html,body{margin:0;width:100%;height:100%;overflow:hidden;background:#202124}
video{position:absolute;object-fit:cover;background:#202124}
#remote{left:0;top:0;width:100%;height:100%;object-fit:contain}
#local{right:12px;bottom:12px;width:30%;max-width:280px;aspect-ratio:4/3;border-radius:8px;display:none;
  box-shadow:0 1px 4px rgba(0,0,0,.5);transform:scaleX(-1)}
</style>
<script src="qwebchannel.js"></script>
</head><body><video id="remote" autoplay playsinline></video><video id="local" autoplay playsinline muted></video>
<script>
'use strict';
let bridge = null, local = null, preview = null, remote = null, pc = null, closed = false;
const remoteView = document.getElementById('remote'), localView = document.getElementById('local');
function fail(name, message) { const e = new Error(message || name); e.name = name; return e; }
function live() { if (closed) throw fail('Closed'); }
function emit(name, value) { if (bridge) bridge.event(name, JSON.stringify(value === undefined ? null : value)); }
function stopAll(stream) { if (stream) stream.getTracks().forEach(t => { try { t.stop(); } catch (e) {} }); }
function firstSender(kind) { return pc ? pc.getSenders().find(s => s.track && s.track.kind === kind) : undefined; }
const ops = {
  async capture(a) {
    live();
    const stream = await navigator.mediaDevices.getUserMedia(a.constraints);
    if (closed) { stopAll(stream); throw fail('Closed'); }
    local = stream;
    return {audio: stream.getAudioTracks().length, video: stream.getVideoTracks().length};
  },
  async showPreview() {
    live();
    preview = new MediaStream(local.getVideoTracks());
    localView.srcObject = preview;
    localView.style.display = 'block';
  },
  async connect(a) {
    live();
    pc = new RTCPeerConnection(a.configuration);
    pc.onicecandidate = e => {
      if (closed) return;
      const c = e.candidate;
      emit('candidate', {candidate: c ? c.candidate : '', sdpMid: c ? c.sdpMid : null,
                         sdpMLineIndex: c ? c.sdpMLineIndex : null});
    };
    pc.onconnectionstatechange = () => { if (!closed && pc) emit('state', pc.connectionState); };
    pc.ontrack = e => {
      if (closed || !e.streams || !e.streams.length) return;
      remote = e.streams[0];
      if (remoteView.srcObject !== remote) remoteView.srcObject = remote;
      emit('track', {video: remote.getVideoTracks().length > 0});
    };
    for (const t of local.getAudioTracks().concat(local.getVideoTracks())) { live(); pc.addTrack(t, local); }
  },
  async offer(a) {
    live();
    const d = await pc.createOffer(a.options);
    await pc.setLocalDescription(d);
    live();
    return {sdp: d.sdp};
  },
  async answer(a) {
    live();
    const d = await pc.createAnswer(a.options);
    await pc.setLocalDescription(d);
    live();
    return {sdp: d.sdp};
  },
  async setRemote(a) {
    live();
    await pc.setRemoteDescription({type: a.type, sdp: a.sdp});
    live();
  },
  async addCandidate(a) {
    live();
    await pc.addIceCandidate(new RTCIceCandidate({candidate: a.candidate, sdpMid: a.sdpMid, sdpMLineIndex: a.sdpMLineIndex}));
  },
  async stats() {
    live();
    const out = [];
    (await pc.getStats()).forEach(v => out.push({type: v.type, values: v}));
    return out;
  },
  async quality(a) {
    live();
    const senders = pc.getSenders();
    const carries = kind => senders.some(s => s.track && s.track.kind === kind);
    if (!carries('audio') || (a.needVideo && !carries('video'))) throw fail('NoSender');
    const changes = [];
    for (const s of senders) {
      if (!s.track || (s.track.kind !== 'audio' && s.track.kind !== 'video')) continue;
      const p = s.getParameters();
      if (!p.encodings || !p.encodings.length) throw fail('NoEncodings');
      const q = s.track.kind === 'audio' ? a.audio : a.video;
      for (const e of p.encodings) {
        e.maxBitrate = q.maxBitrate;
        if (q.maxFramerate !== undefined) e.maxFramerate = q.maxFramerate;
        if (q.scaleResolutionDownBy !== undefined) e.scaleResolutionDownBy = q.scaleResolutionDownBy;
      }
      if (q.degradationPreference) p.degradationPreference = q.degradationPreference;
      changes.push([s, p]);
    }
    for (const [s, p] of changes) {
      try { await s.setParameters(p); } catch (e) { throw fail('NotApplied', e && e.message); }
      live();
    }
  },
  async enable(a) {
    live();
    if (!local) return;
    (a.kind === 'audio' ? local.getAudioTracks() : local.getVideoTracks()).forEach(t => { t.enabled = !!a.enabled; });
  },
  async audioOutput(a) {
    live();
    if (typeof remoteView.setSinkId !== 'function') throw fail('NotSupportedError', 'no audio output routing');
    await remoteView.setSinkId(a.deviceId);
  },
  async audioOutputs() {
    live();
    return (await navigator.mediaDevices.enumerateDevices()).filter(d => d.kind === 'audiooutput')
        .map(d => ({id: d.deviceId, label: d.label}));
  },
  async cameras() {
    live();
    const ids = (await navigator.mediaDevices.enumerateDevices()).filter(d => d.kind === 'videoinput').map(d => d.deviceId);
    const track = local ? local.getVideoTracks()[0] : undefined;
    return {ids: ids, current: track ? (track.getSettings().deviceId || '') : ''};
  },
  async switchCamera(a) {
    live();
    const temporary = await navigator.mediaDevices.getUserMedia(a.constraints);
    try {
      live();
      const old = local.getVideoTracks()[0];
      const next = temporary.getVideoTracks()[0];
      if (!next) throw fail('NotFoundError', 'no camera track');
      if (old) next.enabled = old.enabled;
      const sender = firstSender('video');
      if (sender) await sender.replaceTrack(next);
      live();
      for (const s of [local, preview]) { if (!s) continue; if (old) s.removeTrack(old); s.addTrack(next); }
      if (old) old.stop();
      temporary.removeTrack(next);
      localView.srcObject = preview;
    } finally {
      stopAll(temporary);
    }
  },
  async release() {
    closed = true;
    const peer = pc;
    pc = null;
    if (peer) { peer.onicecandidate = null; peer.onconnectionstatechange = null; peer.ontrack = null; }
    stopAll(local); stopAll(remote);
    local = preview = remote = null;
    remoteView.srcObject = null; localView.srcObject = null; localView.style.display = 'none';
    if (peer) peer.close();
  }
};
function run(id, method, text) {
  Promise.resolve().then(() => {
    const op = ops[method];
    if (!op) throw fail('UnknownOperation', method);
    return op(JSON.parse(text || '{}'));
  }).then(r => bridge.reply(id, true, JSON.stringify(r === undefined ? null : r)),
          e => bridge.reply(id, false, JSON.stringify({name: String((e && e.name) || 'Error'),
                                                       message: String((e && e.message) || e)})));
}
new QWebChannel(qt.webChannelTransport, c => {
  bridge = c.objects.callBridge;
  bridge.request.connect(run);
  bridge.pageReady();
});
</script></body></html>
)HTML";

class CallSchemeHandler final : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

  void requestStarted(QWebEngineUrlRequestJob *job) override {
    const QUrl url = job->requestUrl();
    if (job->requestMethod() != "GET" || url.host() != QLatin1String(kHost)) {
      job->fail(QWebEngineUrlRequestJob::RequestDenied);
      return;
    }
    QByteArray body;
    QByteArray mime;
    if (url.path() == u"/index.html") {
      body = QByteArray(kIndex);
      mime = "text/html";
    } else if (url.path() == u"/qwebchannel.js") {
      QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
      if (!file.open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
      }
      body = file.readAll();
      mime = "text/javascript";
    } else {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    replyOwnPageBytes(job, mime, body);
  }
};

bool isOwnAddress(const QUrl &url) { return isOwnPageAddress(url, kWebCallScheme, kHost); }

class CallWebPage final : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override {
    return isMainFrame && isOwnAddress(url) && url.path() == u"/index.html";
  }
  QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                const QString &) override {
    if (level == ErrorMessageLevel) qCWarning(lcWebView) << "call page:" << message << "line" << line;
  }
};

}  // namespace

// The channel's object: the page asks nothing of the program but answers and events.
class WebCallBridge : public QObject {
  Q_OBJECT

 public:
  explicit WebCallBridge(EngineCallPage *page) : QObject(page), m_page(page) {}

  Q_INVOKABLE void pageReady() { m_page->setState(WebPageState::Ready); }
  Q_INVOKABLE void reply(int id, bool ok, const QString &result) {
    const auto found = m_page->m_waiting.find(id);
    if (found == m_page->m_waiting.end()) return;
    EngineCallPage::Reply done = std::move(found->second);
    m_page->m_waiting.erase(found);
    done(ok, result);
  }
  using QObject::event;  // the page's "event" is a method of the bridge, not an event handler
  Q_INVOKABLE void event(const QString &name, const QString &value) { Q_EMIT m_page->eventArrived(name, value); }

 Q_SIGNALS:
  void request(int id, const QString &method, const QString &arguments);

 private:
  EngineCallPage *m_page;
};

void EngineCallPage::release() {
  delete m_view;
  delete m_page;
  m_page = nullptr;
  delete m_profile;
  m_profile = nullptr;
  m_state = WebPageState::Failed;  // quietly: the program is ending
  answerAll();
}

EngineCallPage::EngineCallPage(QObject *parent) : WebCallPageEngine(parent) {
  // The page loads its two files and nothing else (media travels outside the request path).
  m_profile = newOwnPageProfile(this, kWebCallScheme, kHost, "call page:");
  releaseBeforeEngineShutdown(this, [this] { release(); });
  m_profile->installUrlSchemeHandler(kWebCallScheme, new CallSchemeHandler(m_profile));
  m_page = new CallWebPage(m_profile, this);
  QWebEngineSettings *settings = m_page->settings();
  restrictOwnPageSettings(settings);
  // The other side's sound starts without a click in the page.
  settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  // Capture only for the page's own origin; every other request of the page is refused.
  QWebEnginePage *page = m_page;
  connect(m_page, &QWebEnginePage::featurePermissionRequested, this, [page](const QUrl &origin, QWebEnginePage::Feature feature) {
    const bool capture = feature == QWebEnginePage::MediaAudioCapture || feature == QWebEnginePage::MediaVideoCapture ||
                         feature == QWebEnginePage::MediaAudioVideoCapture;
    const bool granted = capture && isOwnAddress(origin);
    if (!granted) qCInfo(lcWebView) << "call page: permission" << int(feature) << "refused";
    page->setFeaturePermission(origin, feature,
                               granted ? QWebEnginePage::PermissionGrantedByUser : QWebEnginePage::PermissionDeniedByUser);
  });
  m_bridge = new WebCallBridge(this);
  m_channel = new QWebChannel(this);
  m_channel->registerObject(QStringLiteral("callBridge"), m_bridge);
  m_page->setWebChannel(m_channel);
  loadOwnPage(m_page, kWebCallScheme, kHost, "call page:", [this](bool processEnded) {
    if (processEnded || m_state == WebPageState::Starting) setState(WebPageState::Failed);
  });
}

EngineCallPage::~EngineCallPage() {
  delete m_view;
  delete m_page;
  m_page = nullptr;
  delete m_profile;
  m_profile = nullptr;
  m_state = WebPageState::Failed;
  answerAll();
}

void EngineCallPage::setState(WebPageState state) {
  if (m_state == state) return;
  m_state = state;
  if (state == WebPageState::Ready) {
    std::vector<Queued> queued = std::exchange(m_queued, {});
    for (const Queued &item : queued) Q_EMIT m_bridge->request(item.id, item.method, item.arguments);
  } else if (state == WebPageState::Failed) {
    answerAll();
  }
  Q_EMIT stateChanged(state);
}

void EngineCallPage::answerAll() {
  m_queued.clear();
  std::map<int, Reply> waiting = std::exchange(m_waiting, {});
  for (auto &[id, done] : waiting) done(false, QStringLiteral(R"({"name":"PageUnavailable","message":"call page unavailable"})"));
}

void EngineCallPage::call(const QString &method, const QString &argumentsJson, Reply done) {
  if (m_state == WebPageState::Failed || !m_page) {
    done(false, QStringLiteral(R"({"name":"PageUnavailable","message":"call page unavailable"})"));
    return;
  }
  const int id = m_nextId++;
  m_waiting.emplace(id, std::move(done));
  if (m_state == WebPageState::Ready) {
    Q_EMIT m_bridge->request(id, method, argumentsJson);
  } else {
    m_queued.push_back({id, method, argumentsJson});
  }
}

QWidget *EngineCallPage::view() {
  if (!m_view && m_page) {
    m_view = new QWebEngineView();
    m_view->setObjectName(QStringLiteral("member-call-video-page"));
    m_view->setPage(m_page);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
  }
  return m_view;
}

}  // namespace veltro::platform

#include "engine_call_page.moc"
