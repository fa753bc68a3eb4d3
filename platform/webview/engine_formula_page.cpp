#include "engine_formula_page.h"

#include "web_own_page.h"
#include "web_page_rules.h"
#include "webview_log.h"

#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

namespace veltro::platform {

namespace {

constexpr char kHost[] = "app";

// The page: KaTeX, its fonts loaded up front (a layout measured before a font arrives is wrong), and
// the layout function that turns KaTeX's boxes into a display list.
const char kIndex[] = R"HTML(<!doctype html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="katex.min.css">
<style>
body{margin:0;background:transparent}
#box{position:absolute;left:0;top:0;white-space:nowrap;line-height:normal}
.katex-display{margin:0!important;text-align:left!important}
.katex-display>.katex{display:inline-block!important;text-align:left!important}
</style>
<script src="katex.min.js"></script>
</head><body><div id="box"></div><script>
'use strict';
function rgba(text) {
  const n = (text || '').match(/[\d.]+/g) || [0, 0, 0];
  return [Math.round(+n[0]), Math.round(+n[1]), Math.round(+n[2]), n.length > 3 ? +n[3] : 1];
}
function layoutOne(job) {
  const box = document.getElementById('box');
  box.textContent = '';
  box.style.fontSize = job.px + 'px';
  box.style.color = job.color;
  const host = document.createElement('span');
  box.appendChild(host);
  const started = performance.now();
  try {
    katex.render(String(job.tex), host, {displayMode: !!job.display, throwOnError: true, output: 'html',
                 trust: false, strict: 'ignore', maxSize: 50, maxExpand: 500});
  } catch (e) {
    katexTime += performance.now() - started;
    return {error: String((e && e.message) || e)};
  }
  katexTime += performance.now() - started;
  const root = host.querySelector('.katex');
  if (!root) return {error: 'empty'};
  const mark = document.createElement('span');
  mark.style.cssText = 'display:inline-block;width:0;height:0';
  root.appendChild(mark);
  const base = mark.getBoundingClientRect().top;
  const items = [];
  let left = Infinity, top = Infinity, right = -Infinity, bottom = -Infinity;
  function grow(r) {
    left = Math.min(left, r.left); top = Math.min(top, r.top);
    right = Math.max(right, r.right); bottom = Math.max(bottom, r.bottom);
  }
  grow(root.getBoundingClientRect());
  function clipOf(el) {
    for (let p = el.parentElement; p && p !== box; p = p.parentElement) {
      const o = getComputedStyle(p).overflow;
      if (o && o !== 'visible') return p.getBoundingClientRect();
    }
    return null;
  }
  // An SVG's shapes come with the SVG; nothing inside it is walked.
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {acceptNode: (n) =>
      (n.parentElement && n.parentElement.closest('svg')) ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT});
  const range = document.createRange();
  for (let node = walker.currentNode; node; node = walker.nextNode()) {
    if (node.nodeType === Node.TEXT_NODE) {
      if (!node.data.trim()) continue;
      range.selectNodeContents(node);
      const r = range.getBoundingClientRect();
      if (r.width <= 0) continue;
      const cs = getComputedStyle(node.parentElement);
      items.push({k: 't', x: r.left, y: r.top, w: r.width, h: r.height, s: node.data,
                  f: cs.fontFamily.split(',')[0].replace(/["']/g, '').trim(), px: parseFloat(cs.fontSize),
                  i: cs.fontStyle === 'italic', b: parseInt(cs.fontWeight, 10) >= 600, c: rgba(cs.color)});
      grow(r);
      continue;
    }
    const el = node;
    const cs = getComputedStyle(el);
    const r = el.getBoundingClientRect();
    if (el.tagName.toLowerCase() === 'svg') {
      const c = clipOf(el) || r;
      const shapes = [];
      for (const shape of el.querySelectorAll('path,line')) {
        const m = shape.getScreenCTM();
        if (!m) continue;
        const ss = getComputedStyle(shape);
        let d, stroke = 0;
        if (shape.tagName.toLowerCase() === 'line') {
          const v = (n) => shape[n].baseVal.value;
          d = 'M' + v('x1') + ' ' + v('y1') + 'L' + v('x2') + ' ' + v('y2');
          stroke = parseFloat(ss.strokeWidth) || 1;
        } else {
          d = shape.getAttribute('d') || '';
        }
        shapes.push({d: d, m: [m.a, m.b, m.c, m.d, m.e, m.f], sw: stroke,
                     c: rgba(stroke ? (ss.stroke === 'none' ? cs.color : ss.stroke) : (ss.fill === 'none' ? cs.color : ss.fill))});
      }
      items.push({k: 's', x: r.left, y: r.top, w: r.width, h: r.height, cx: c.left, cy: c.top, cw: c.width,
                  ch: c.height, p: shapes});
      grow({left: Math.max(r.left, c.left), top: Math.max(r.top, c.top),
            right: Math.min(r.right, c.right), bottom: Math.min(r.bottom, c.bottom)});
      continue;
    }
    const bg = rgba(cs.backgroundColor);
    if (bg[3] > 0 && r.width > 0 && r.height > 0) items.push({k: 'r', x: r.left, y: r.top, w: r.width, h: r.height, c: bg});
    for (const side of ['Top', 'Bottom', 'Left', 'Right']) {
      const width = parseFloat(cs['border' + side + 'Width']);
      if (!(width > 0) || cs['border' + side + 'Style'] === 'none') continue;
      const c = rgba(cs['border' + side + 'Color']);
      let rule;
      if (side === 'Top') rule = {x: r.left, y: r.top, w: r.width, h: width};
      else if (side === 'Bottom') rule = {x: r.left, y: r.bottom - width, w: r.width, h: width};
      else if (side === 'Left') rule = {x: r.left, y: r.top, w: width, h: r.height};
      else rule = {x: r.right - width, y: r.top, w: width, h: r.height};
      rule.k = 'r'; rule.c = c;
      items.push(rule);
      grow({left: rule.x, top: rule.y, right: rule.x + rule.w, bottom: rule.y + rule.h});
    }
  }
  for (const item of items) {
    item.x -= left; item.y -= top;
    if (item.k === 's') {
      item.cx -= left; item.cy -= top;
      for (const shape of item.p) { shape.m[4] -= left; shape.m[5] -= top; }
    }
  }
  return {w: right - left, h: bottom - top, base: base - top, items: items};
}
let katexTime = 0;
window.veltroLayout = function (jobs) {
  const t0 = performance.now();
  katexTime = 0;
  const out = jobs.map(layoutOne);
  return JSON.stringify({results: out, ms: performance.now() - t0, katex: katexTime});
};
const families = ['KaTeX_AMS', 'KaTeX_Caligraphic', 'KaTeX_Fraktur', 'KaTeX_Main', 'KaTeX_Math', 'KaTeX_SansSerif',
                  'KaTeX_Script', 'KaTeX_Size1', 'KaTeX_Size2', 'KaTeX_Size3', 'KaTeX_Size4', 'KaTeX_Typewriter'];
const loads = [];
for (const f of families) for (const s of ['', 'italic ', 'bold ', 'italic bold ']) loads.push(document.fonts.load(s + '16px ' + f, 'a'));
Promise.all(loads).then(function () { document.title = typeof katex === 'undefined' ? 'failed' : 'ready'; },
                        function () { document.title = 'failed'; });
</script></body></html>)HTML";

QByteArray mimeOf(const QString &path) {
  if (path.endsWith(u".html")) return QByteArrayLiteral("text/html;charset=utf-8");
  if (path.endsWith(u".js")) return QByteArrayLiteral("text/javascript;charset=utf-8");
  if (path.endsWith(u".css")) return QByteArrayLiteral("text/css;charset=utf-8");
  if (path.endsWith(u".woff2")) return QByteArrayLiteral("font/woff2");
  return QByteArrayLiteral("application/octet-stream");
}

// Serves the page and the KaTeX files from the resources; nothing else.
class FormulaSchemeHandler final : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

  void requestStarted(QWebEngineUrlRequestJob *job) override {
    const QUrl url = job->requestUrl();
    if (job->requestMethod() != "GET" || url.host() != QLatin1String(kHost)) {
      job->fail(QWebEngineUrlRequestJob::RequestDenied);
      return;
    }
    const QString path = url.path();
    QByteArray body;
    if (path == u"/index.html") {
      body = QByteArray(kIndex);
    } else if (path == u"/katex.min.js" || path == u"/katex.min.css" ||
               (path.startsWith(u"/fonts/KaTeX_") && path.endsWith(u".woff2") && !path.contains(u".."))) {
      QFile file(QStringLiteral(":/katex") + path);
      if (!file.open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
      }
      body = file.readAll();
    } else {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    replyOwnPageBytes(job, mimeOf(path), body);
  }
};

class FormulaWebPage final : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override {
    return isMainFrame && isOwnPageAddress(url, kWebFormulaScheme, kHost) && url.path() == u"/index.html";
  }
  QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
};

}  // namespace

void EngineFormulaPage::release() {
  delete m_page;
  m_page = nullptr;
  delete m_profile;
  m_profile = nullptr;
  m_state = WebPageState::Failed;  // quietly: the program is ending
}

bool EngineFormulaPage::filesPresent() {
  return QFile::exists(QStringLiteral(":/katex/katex.min.js")) && QFile::exists(QStringLiteral(":/katex/katex.min.css"));
}

EngineFormulaPage::EngineFormulaPage(QObject *parent) : WebFormulaPageEngine(parent) {
  if (!filesPresent()) {
    qCWarning(lcWebView) << "formula page: the KaTeX files were not built in";
    m_state = WebPageState::Failed;
    return;
  }
  // Every request that is not one of the page's own files is refused.
  m_profile = newOwnPageProfile(this, kWebFormulaScheme, kHost, "formula page:");
  releaseBeforeEngineShutdown(this, [this] { release(); });
  m_profile->installUrlSchemeHandler(kWebFormulaScheme, new FormulaSchemeHandler(m_profile));
  m_page = new FormulaWebPage(m_profile, this);
  QWebEngineSettings *settings = m_page->settings();
  restrictOwnPageSettings(settings);
  settings->setAttribute(QWebEngineSettings::AutoLoadImages, false);
  connect(m_page, &QWebEnginePage::titleChanged, this, [this](const QString &title) {
    if (m_state != WebPageState::Starting) return;
    if (title == u"ready") setState(WebPageState::Ready);
    if (title == u"failed") setState(WebPageState::Failed);
  });
  loadOwnPage(m_page, kWebFormulaScheme, kHost, "formula page:", [this](bool processEnded) {
    if (processEnded || m_state == WebPageState::Starting) setState(WebPageState::Failed);
  });
}

EngineFormulaPage::~EngineFormulaPage() {
  // The page goes before its profile.
  delete m_page;
  m_page = nullptr;
  delete m_profile;
  m_profile = nullptr;
}

void EngineFormulaPage::setState(WebPageState state) {
  if (m_state == state) return;
  m_state = state;
  Q_EMIT stateChanged(state);
}

void EngineFormulaPage::layout(const QString &jobsJson, std::function<void(const QString &)> done) {
  if (m_state != WebPageState::Ready || !m_page) {
    done(QString());
    return;
  }
  QPointer<EngineFormulaPage> self(this);
  m_page->runJavaScript(QStringLiteral("veltroLayout(%1)").arg(jobsJson), [self, done = std::move(done)](const QVariant &value) {
    if (!self) return;
    done(value.toString());
  });
}

}  // namespace veltro::platform
