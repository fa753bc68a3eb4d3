/*
 * Hosts a 3D page from a local asset server in a web surface and translates between its messages
 * and Qt signals. The platform view starts the server and surface, waits for the page to report
 * ready, then sends it the current inputs as a script. Failure is final: a missing runtime, a
 * failed load, an ended render process or a missed time limit all end in fail(), which reports
 * unavailable once. Scene3dView wraps it, builds the layout from its own inputs and passes on only
 * selections that name a known area or point.
 */
#include "devices/widgets/scene3d_view.h"

#include "foundation/async/guarded.h"
#include "foundation/log/logging.h"
#include "webview/web_surface.h"
#include "kit/one_shot.h"
#include "kit/progress_ring.h"
#include "kit/web_event.h"
#include "kit/web_view_host.h"

#include <QStackedLayout>
#include <QVBoxLayout>
#include <cmath>
#include <stdexcept>

namespace veltro::devices {

VELTRO_LOG_AREA(lcScene3d, "Scene3d")

// ---- Platform view ----

Scene3dPlatformView::Scene3dPlatformView(Scene3dInputs inputs, async::Clock &clock, QString assetRoot, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs)), m_clock(clock), m_assetRoot(std::move(assetRoot)),
      m_channel(newScene3dChannel()) {
  setObjectName(QStringLiteral("scene3d-view"));
  // The scene has no use for Escape: it steps back from the 3D view as anywhere else.
  kit::passEscapeOut(this);
  auto *stack = new QStackedLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  // StackAll keeps the page and the progress ring visible together, so the ring can lie over a
  // page that is still loading.
  stack->setStackingMode(QStackedLayout::StackAll);
  m_progress = new QWidget(this);
  m_progress->setObjectName(QStringLiteral("scene3d-progress"));
  m_progress->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto *progressBox = new QVBoxLayout(m_progress);
  progressBox->addStretch(1);
  progressBox->addWidget(new kit::ProgressRing(32, m_progress), 0, Qt::AlignCenter);
  progressBox->addStretch(1);
  stack->addWidget(m_progress);
  applyPointerInput();
  // Set before the coroutine starts, because runReadyLimit() takes a false flag after its sleep to
  // mean the wait is over.
  m_readyTimerRunning = true;
  async::runDetached(lcScene3d, runReadyLimit());
  // On the next turn: a failure found at once must reach an owner that connects after constructing.
  QMetaObject::invokeMethod(this, [this] { initialize(); }, Qt::QueuedConnection);
}

Scene3dPlatformView::~Scene3dPlatformView() {
  // Ends the guards first, so coroutines and script callbacks still waiting return without
  // touching the members.
  m_life.next();
  m_readyTimerRunning = false;
  if (m_surface) {
    disconnect(m_surface, nullptr, this, nullptr);
    m_surface->evaluateScript(scene3dScript(scene3dDisposeMessage(m_channel)), [](const QVariant &) {});
  }
  if (m_server) m_server->dispose();
}

QCoro::Task<> Scene3dPlatformView::runReadyLimit() {
  const async::Guard guard = m_life.guard();
  co_await m_clock.sleep(kReadyLimit);
  // The guard is tested first: after the view is destroyed, the flag must not be read.
  if (!guard || !m_readyTimerRunning) co_return;
  qCInfo(lcScene3d) << "no ready from the 3D page within" << kReadyLimit.count() << "ms";
  fail();
}

void Scene3dPlatformView::initialize() {
  // This runs again from the prepare callback, and the ready limit may have failed the view while
  // the engine was loading.
  if (m_stage == Stage::failed) return;
  // QtWebEngine runs here as the system runtime does elsewhere: only a missing runtime fails.
  platform::WebSurfaceFactory &factory = platform::webSurfaceFactory();
  if (!factory.runtimeAvailable()) {
    fail();
    return;
  }
  if (!factory.isReady()) {
    // The first web view of the run loads the engine; the progress ring shows meanwhile.
    factory.prepare(this, [this] { initialize(); });
    return;
  }
  try {
    m_server = Scene3dAssetServer::start(m_channel, m_assetRoot);
  } catch (const std::exception &error) {
    qCWarning(lcScene3d) << "3D page server did not start:" << error.what();
    fail();
    return;
  }
  platform::WebSurfaceSettings settings;
  settings.feature = QString::fromLatin1(kWebFeature);
  settings.channelObject = QString::fromLatin1(kEventObject);
  m_surface = factory.create(settings, this);
  if (!m_surface) {
    fail();
    return;
  }
  m_surface->setObjectName(QStringLiteral("scene3d-web"));
  // Connected before loadUrl(), so no early message or load failure is missed.
  connect(m_surface, &platform::WebSurface::messageReceived, this, &Scene3dPlatformView::onMessage);
  connect(m_surface, &platform::WebSurface::loadFinished, this, [this](const platform::WebLoadResult &result) {
    if (result.outcome == platform::WebLoadResult::Outcome::Failed ||
        result.outcome == platform::WebLoadResult::Outcome::HttpStatus) {
      qCInfo(lcScene3d) << "3D page did not load:" << result.detail << result.httpStatus;
      fail();
    }
  });
  connect(m_surface, &platform::WebSurface::renderProcessEnded, this, &Scene3dPlatformView::fail);
  auto *stack = static_cast<QStackedLayout *>(layout());
  // Inserted at index 0, below the ring; the ring stays the current widget of the stack.
  stack->insertWidget(0, m_surface);
  m_progress->raise();
  // The call in the constructor came before the surface existed, so the setting is repeated for
  // it.
  applyPointerInput();
  m_stage = Stage::loading;
  m_surface->loadUrl(m_server->url());
}

void Scene3dPlatformView::update(Scene3dInputs inputs) {
  m_inputs = std::move(inputs);
  applyPointerInput();
  // Before the page is ready this sends nothing; the stored inputs go out when ready arrives, so
  // the page starts with the latest ones.
  send();
}

void Scene3dPlatformView::applyPointerInput() {
  // Not interactive: no pointer input reaches the page at all (the page shields itself as well).
  setAttribute(Qt::WA_TransparentForMouseEvents, !m_inputs.interactive);
  if (m_surface) m_surface->setAttribute(Qt::WA_TransparentForMouseEvents, !m_inputs.interactive);
}

std::optional<Json> Scene3dPlatformView::acceptedMessage(const QString &name, const QString &payload,
                                                        const QString &channel) {
  if (name != QLatin1String(kEventObject) || channel.isEmpty()) return std::nullopt;
  // The limit counts UTF-8 bytes, not characters: 1000 Chinese characters of three bytes each
  // count as 3000.
  const QByteArray utf8 = payload.toUtf8();
  if (utf8.size() > kit::kMaxWebEventPayloadBytes) return std::nullopt;
  const std::optional<Json> arguments = json::tryParse(utf8);
  // The payload is the argument list of one call, so it must be an array of exactly one element:
  // [{"type":"ready"}] goes on to the channel check, while [] or a bare object is dropped.
  if (!arguments || !arguments->is_array() || arguments->size() != 1) return std::nullopt;
  return scene3dMessage(arguments->front(), channel);
}

void Scene3dPlatformView::onMessage(const QString &name, const QString &payload) {
  if (m_stage == Stage::failed || !m_server || !m_surface) return;
  std::optional<Json> message = acceptedMessage(name, payload, m_channel);
  if (!message) return;
  async::runDetached(lcScene3d, receive(std::move(*message)));
}

QCoro::Task<> Scene3dPlatformView::receive(Json message) {
  // Asking the page for its address takes a round trip, during which the view can fail or be
  // destroyed. The state checked in onMessage() is therefore checked again after the wait.
  const async::Guard guard = m_life.guard();
  const kit::OneShot<QString> address;
  m_surface->evaluateScript(QStringLiteral("location.href"), [address](const QVariant &value) {
    // Completes for an answer of any type, so an unexpected one cannot leave the coroutine
    // waiting.
    address.complete(value.typeId() == QMetaType::QString ? value.toString() : QString());
  });
  const QString current = co_await address;
  if (!guard || m_stage == Stage::failed || !m_server) co_return;
  // The address must match in full; a message is dropped if the surface now shows another page, or
  // the same one with a fragment added.
  if (current != m_server->url().toString(QUrl::FullyEncoded)) co_return;
  const QString type = json::stringOr(message.value("type", Json()));
  if (type == u"ready") {
    // A repeated ready gets the state again but is not reported a second time.
    if (m_stage == Stage::ready) {
      send();
      co_return;
    }
    m_readyTimerRunning = false;
    // Must come before send(), which does nothing in any other stage.
    m_stage = Stage::ready;
    m_progress->hide();
    Q_EMIT readyReported();
    // A slot on readyReported may have destroyed the view, so the guard is tested once more.
    if (guard) send();
  } else if (type == u"unavailable") {
    fail();
  } else if (type == u"anchor") {
    const Json *anchor = json::find(message, "anchor");
    // A missing anchor is ignored, whereas an explicit null clears it.
    if (!anchor) co_return;
    if (anchor->is_null()) {
      Q_EMIT anchorCleared();
      co_return;
    }
    if (!anchor->is_object()) co_return;
    const Json *id = json::find(*anchor, "id");
    const Json *x = json::find(*anchor, "x");
    const Json *y = json::find(*anchor, "y");
    // Drops an anchor that belongs to an earlier selection: with "b" selected, a late position for
    // "a" does not move anything.
    if (!id || !id->is_string() || !m_inputs.selectedId || json::qstr(id->get<std::string>()) != *m_inputs.selectedId) {
      co_return;
    }
    if (!x || !y || !x->is_number() || !y->is_number()) co_return;
    const double fx = x->get<double>();
    const double fy = y->get<double>();
    if (!std::isfinite(fx) || !std::isfinite(fy)) co_return;
    Q_EMIT anchorMoved(QPointF(fx, fy));
  } else if (type == u"select") {
    // The page may still report a click made before the view became inactive or non-interactive.
    if (!m_inputs.active || !m_inputs.interactive) co_return;
    const Json *selection = json::find(message, "selection");
    if (!selection || !validScene3dSelection(m_inputs.layout, *selection)) co_return;
    // A null selection travels as a null string, which Scene3dView::onSelected() tells from an id
    // with isNull().
    Q_EMIT selected(selection->is_null() ? QString() : json::qstr(selection->at("id").get<std::string>()));
  }
}

void Scene3dPlatformView::send() {
  if (m_stage != Stage::ready || !m_surface) return;
  const async::Guard guard = m_life.guard();
  // The trailing value tells a delivered state from a page that could not take it.
  const QString script = scene3dStateScript(m_channel, m_inputs) + QStringLiteral(" true;");
  QPointer<Scene3dPlatformView> self = this;
  m_surface->evaluateScript(script, [self, guard](const QVariant &value) {
    if (!self || !guard) return;
    // A script that throws yields an invalid value instead of the trailing true, and that counts
    // as a page failure.
    if (!value.isValid()) self->fail();
  });
}

void Scene3dPlatformView::fail() {
  if (m_stage == Stage::failed) return;
  // Set before the signal, so a slot that calls back in finds the view failed, and a second cause
  // of failure does not emit again.
  m_stage = Stage::failed;
  m_readyTimerRunning = false;
  m_progress->show();
  m_progress->raise();
  if (m_surface) m_surface->hide();
  Q_EMIT unavailable();
}

// ---- View ----

Scene3dView::Scene3dView(Inputs inputs, QWidget *parent, async::Clock &clock, QString assetRoot)
    : QWidget(parent), m_inputs(std::move(inputs)) {
  setObjectName(QStringLiteral("scene3d-scene-view"));
  auto *box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  m_platform = new Scene3dPlatformView(platformInputs(m_inputs), clock, std::move(assetRoot), this);
  box->addWidget(m_platform);
  connect(m_platform, &Scene3dPlatformView::readyReported, this, &Scene3dView::ready);
  connect(m_platform, &Scene3dPlatformView::selected, this, &Scene3dView::onSelected);
  connect(m_platform, &Scene3dPlatformView::anchorMoved, this, &Scene3dView::anchorMoved);
  connect(m_platform, &Scene3dPlatformView::anchorCleared, this, &Scene3dView::anchorCleared);
  connect(m_platform, &Scene3dPlatformView::unavailable, this, &Scene3dView::unavailable);
  setAttribute(Qt::WA_TransparentForMouseEvents, !m_inputs.interactive);
}

Scene3dView::Scene3dView(const EnterpriseLayoutDocument &document, Inputs switches, QWidget *parent,
                         async::Clock &clock, QString assetRoot)
    : Scene3dView(
          [&] {
            switches.scene = document.scene;
            // The document constructor drops any linkage in the switches, so layoutOf() adds none
            // to the document's own layout.
            switches.linkage.reset();
            return std::move(switches);
          }(),
          parent, clock, std::move(assetRoot)) {}

void Scene3dView::update(Inputs inputs) {
  m_inputs = std::move(inputs);
  setAttribute(Qt::WA_TransparentForMouseEvents, !m_inputs.interactive);
  m_platform->update(platformInputs(m_inputs));
}

Json Scene3dView::layoutOf(const Inputs &inputs) {
  // A layout that is not an object becomes an empty one, since a key cannot be set on an array or
  // a string. A given linkage replaces one already in the layout.
  Json layout = inputs.scene.layout.is_object() ? inputs.scene.layout : Json::object();
  if (inputs.linkage) layout["linkage"] = *inputs.linkage;
  return layout;
}

Scene3dInputs Scene3dView::platformInputs(const Inputs &inputs) {
  Scene3dInputs out;
  out.layout = layoutOf(inputs);
  out.selectedId = inputs.selectedId;
  out.active = inputs.active;
  out.interactive = inputs.interactive;
  out.interior = inputs.interior;
  out.resetRevision = inputs.resetRevision;
  return out;
}

void Scene3dView::onSelected(const QString &id) {
  // A null id means the selection was cleared and needs no lookup.
  if (id.isNull()) {
    Q_EMIT selected(QString());
    return;
  }
  // Only an area of the scene or a point of its layout: anything else the page names is dropped.
  const std::string wanted = id.toStdString();
  const auto named = [&](const Json &rows) {
    if (!rows.is_array()) return false;
    for (const Json &row : rows) {
      // Rows that are not objects or lack a text id are skipped, so odd scene data only fails to
      // match.
      const Json *rowId = row.is_object() ? json::find(row, "id") : nullptr;
      if (rowId && rowId->is_string() && rowId->get_ref<const std::string &>() == wanted) return true;
    }
    return false;
  };
  if (named(m_inputs.scene.areas()) || named(m_inputs.scene.points())) Q_EMIT selected(id);
}

}  // namespace veltro::devices
