/*
 * Shows an office document in a web page served by a local asset server, and carries commands and
 * events between the program and that page. Each platform view starts its server, loads the page
 * and waits for its ready event within a time limit; a failure before that replaces the page with
 * a message. Commands go out as script calls with an id and are answered by result events.
 * Coroutines take a guard before they wait and test it before touching members, since the view may
 * be destroyed meanwhile.
 */
#include "files/widgets/veltro_office_view.h"

#include "foundation/async/guarded.h"
#include "foundation/log/logging.h"
#include "webview/web_surface.h"
#include "kit/keyboard.h"
#include "kit/progress_ring.h"
#include "kit/tokens.h"
#include "kit/web_event.h"

#include <QChildEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <stdexcept>

namespace veltro::files {

VELTRO_LOG_AREA(lcOfficeView, "OfficeView")

namespace {

constexpr char16_t kTimeoutText[] = u"文档打开超时，请重新打开或拆分文件后重试。";
constexpr char16_t kUnsupportedText[] = u"当前平台暂不支持此文档查看器。";
constexpr char16_t kStartFailedText[] = u"无法启动本地文档查看器，请重新打开。";
constexpr char16_t kLoadFailedText[] = u"本地文档查看器加载失败，请重新打开。";
constexpr char16_t kHttpFailedText[] = u"本地文档资源读取失败，请重新打开。";
// Used when the page's error event carries no message string.
constexpr char16_t kPageErrorText[] = u"文档处理失败，请重试。";

// Runs detached and is not cancelled when the page answers, so complete() can be called a second
// time on the same answer.
QCoro::Task<> expireAfter(kit::OneShot<bool> answer, async::Clock &clock, std::chrono::milliseconds limit) {
  co_await clock.sleep(limit);
  answer.complete(false);
}

// The function text brings its own opening parenthesis and only the closing one is added: "f("
// with {"id":7} gives f({"id":7});
QString scriptCall(const char *function, const Json &message) {
  return QString::fromLatin1(function) + QString::fromStdString(message.dump()) + QStringLiteral(");");
}

}  // namespace

// ---- Commands ----

VeltroOfficeCommands::VeltroOfficeCommands(Sender send, async::Clock &clock, QObject *parent)
    : QObject(parent), m_send(std::move(send)), m_clock(clock) {}

VeltroOfficeCommands::~VeltroOfficeCommands() { dispose(); }

// Gives true only if the page answered true. Not ready, disposed, expired and refused all give
// false, and a caller cannot tell them apart.
QCoro::Task<bool> VeltroOfficeCommands::request(QString type, Json payload) {
  if (m_disposed || !m_ready) co_return false;
  const qint64 id = ++m_lastId;
  const kit::OneShot<bool> answer;
  // Registered before sending, so an answer that arrives during m_send finds its entry.
  m_pending.emplace(id, answer);
  Json message = Json::object();
  message["type"] = json::str(type);
  message["id"] = id;
  if (payload.is_object()) {
    // Payload fields are laid flat beside type and id: go-to with index 3 becomes
    // {"type":"go-to","id":7,"index":3}. A payload key named type or id would overwrite the
    // message's own.
    for (auto it = payload.begin(); it != payload.end(); ++it) message[it.key()] = it.value();
  }
  try {
    m_send(message);
  } catch (...) {
    // A message that was not sent gets no answer, so its entry goes before the error passes to the
    // caller.
    m_pending.erase(id);
    throw;
  }
  async::runDetached(lcOfficeView, expireAfter(answer, m_clock, kAnswerLimit));
  const async::Guard guard(this);
  const bool value = co_await answer;
  // The object may be gone after the wait, hence the guard. After an expiry this removes the
  // entry; after an answer receive() has already done so and erasing does nothing.
  if (guard) m_pending.erase(id);
  co_return value;
}

void VeltroOfficeCommands::receive(const Json &message) {
  if (m_disposed || !message.is_object()) return;
  const Json *type = json::find(message, "type");
  const Json *id = json::find(message, "id");
  if (!type || *type != "result" || !id || !id->is_number_integer()) return;
  const auto it = m_pending.find(id->get<qint64>());
  // An answer that comes after its limit, or a second one for the same id, finds no entry and is
  // dropped.
  if (it == m_pending.end()) return;
  // Copied out and erased before completing, because completing may resume the waiter, which can
  // change m_pending.
  const kit::OneShot<bool> answer = it->second;
  m_pending.erase(it);
  const Json *value = json::find(message, "value");
  // Only a JSON true counts; a missing value, a 1 or a "true" string gives false.
  answer.complete(value && value->is_boolean() && value->get<bool>());
}

void VeltroOfficeCommands::dispose() {
  // Set first, so a waiter resumed below cannot start a new request. The map is emptied before the
  // loop for the same reason, and a second call finds nothing to complete.
  m_disposed = true;
  const auto pending = std::exchange(m_pending, {});
  for (const auto &[id, answer] : pending) answer.complete(false);
}

// ---- Controller ----

void VeltroOfficeController::attach(const QObject *state, GoToHandler goTo, InteractionHandler interaction) {
  // A later attach replaces the handlers of an earlier view; m_state remembers whose they are.
  m_state = state;
  m_goTo = std::move(goTo);
  m_interaction = std::move(interaction);
}

void VeltroOfficeController::detach(const QObject *state) {
  // A view that has been replaced by another attach must not clear the newer view's handlers when
  // it is destroyed.
  if (m_state != state) return;
  m_state = nullptr;
  m_goTo = {};
  m_interaction = {};
}

QCoro::Task<> VeltroOfficeController::goTo(int index) {
  // Checked even with no view attached. As this is a coroutine, the exception reaches the caller
  // where the task is awaited.
  if (index < 0) throw std::invalid_argument("page index below 0: " + std::to_string(index));
  if (!m_state || !m_goTo) co_return;
  const GoToHandler handler = m_goTo;  // a detach while waiting must not pull it away
  co_await handler(index);
}

QCoro::Task<> VeltroOfficeController::setInteractionEnabled(bool enabled) {
  if (!m_state || !m_interaction) co_return;
  // Copied for the same reason as in goTo().
  const InteractionHandler handler = m_interaction;
  co_await handler(enabled);
}

// ---- Platform view ----

VeltroOfficePlatformView::VeltroOfficePlatformView(QString name, QByteArray bytes, VeltroOfficeController *controller,
                                                   async::Clock &clock, VeltroOfficeAssetServer::AssetSource assets,
                                                   QWidget *parent)
    : QWidget(parent), m_name(std::move(name)), m_bytes(std::move(bytes)), m_controller(controller), m_clock(clock),
      m_assets(std::move(assets)) {
  setObjectName(QStringLiteral("veltro-office-view"));
  m_stack = new QStackedLayout(this);
  m_stack->setContentsMargins(0, 0, 0, 0);
  m_progress = new QWidget(this);
  m_progress->setObjectName(QStringLiteral("veltro-office-progress"));
  auto *progressBox = new QVBoxLayout(m_progress);
  progressBox->addStretch(1);
  progressBox->addWidget(new kit::ProgressRing(32, m_progress), 0, Qt::AlignCenter);
  progressBox->addStretch(1);
  // The first widget added to a QStackedLayout becomes the current one, so the progress ring shows
  // until initialize() or fail() switches.
  m_stack->addWidget(m_progress);
  m_failure = new QLabel(this);
  m_failure->setObjectName(QStringLiteral("veltro-office-failure"));
  m_failure->setAlignment(Qt::AlignCenter);
  m_failure->setWordWrap(true);
  m_failure->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace24, kit::tokens::kSpace24,
                                kit::tokens::kSpace24);
  m_stack->addWidget(m_failure);

  m_commands = new VeltroOfficeCommands([this](const Json &message) { send(message); }, m_clock, this);
  if (m_controller) {
    // The handlers capture this view, so the destructor has to detach them.
    m_controller->attach(
        this, [this](int index) { return m_commands->request(QStringLiteral("go-to"), Json{{"index", index}}); },
        [this](bool enabled) { return interaction(enabled); });
  }
  m_readyTimerRunning = true;
  // The limit runs from construction, so loading the engine and starting the server count towards
  // it.
  async::runDetached(lcOfficeView, runReadyLimit());
  // On the next turn: a failure found at once (no runtime, no manifest) must reach the showing page,
  // which connects to this view only after constructing it.
  QMetaObject::invokeMethod(
      this, [this] { async::runDetached(lcOfficeView, initialize()); }, Qt::QueuedConnection);
}

VeltroOfficePlatformView::~VeltroOfficePlatformView() {
  // Ends the guards first: disposing the commands below can resume interaction(), which must then
  // stop before touching this view.
  m_life.next();
  m_readyTimerRunning = false;
  if (m_controller) m_controller->detach(this);
  m_commands->dispose();
  if (m_surface) {
    // Closing the surface must not report a failure to a view that is being destroyed.
    disconnect(m_surface, nullptr, this, nullptr);
    Json notice = Json::object();
    notice["channel"] = m_server ? json::str(m_server->channel()) : Json(nullptr);
    notice["type"] = "dispose";
    // The optional call does nothing on a page that has not defined its receiver yet. The notice
    // goes out before the server is disposed.
    m_surface->evaluateScript(scriptCall("window.veltroOfficeReceive?.(", notice), [](const QVariant &) {});
  }
  if (m_server) m_server->dispose();
}

QCoro::Task<> VeltroOfficePlatformView::runReadyLimit() {
  const async::Guard guard = m_life.guard();
  co_await m_clock.sleep(kReadyLimit);
  // The guard is tested first because the flag is a member. The sleep runs to its end even after
  // ready or a failure; the cleared flag then makes it end without effect.
  if (!guard || !m_readyTimerRunning) co_return;
  fail(QString::fromUtf16(kTimeoutText));
}

QCoro::Task<> VeltroOfficePlatformView::initialize() {
  const async::Guard guard = m_life.guard();
  // Linux runs the viewer on QtWebEngine as Windows does on its runtime: only a missing runtime is unsupported.
  platform::WebSurfaceFactory &factory = platform::webSurfaceFactory();
  if (!factory.runtimeAvailable()) {
    fail(QString::fromUtf16(kUnsupportedText));
    co_return;
  }
  if (!factory.isReady()) {
    // The first web view of the run loads the engine; the loading state shows meanwhile.
    factory.prepare(this, [this] { async::runDetached(lcOfficeView, initialize()); });
    co_return;
  }
  std::unique_ptr<VeltroOfficeAssetServer> server;
  try {
    server = co_await VeltroOfficeAssetServer::start(m_bytes, m_name, m_assets);
  } catch (const std::exception &error) {
    // The reason stays in the log only: it may name the document's size, never its address.
    if (guard) qCWarning(lcOfficeView) << "office viewer server did not start:" << error.what();
  }
  // During the wait the view may have been destroyed or the ready limit may have failed it. The
  // new server is then still local to this call, so it is disposed here.
  if (!guard || m_stage == Stage::failed) {
    if (server) server->dispose();
    co_return;
  }
  if (!server) {
    fail(QString::fromUtf16(kStartFailedText));
    co_return;
  }
  platform::WebSurfaceSettings settings;
  settings.feature = QString::fromLatin1(kWebFeature);
  settings.channelObject = QString::fromLatin1(kEventObject);
  m_surface = factory.create(settings, this);
  if (!m_surface) {
    // The server is not a member yet, so the destructor would not reach it.
    server->dispose();
    fail(QString::fromUtf16(kStartFailedText));
    co_return;
  }
  m_server = std::move(server);
  m_surface->setObjectName(QStringLiteral("veltro-office-web"));
  connect(m_surface, &platform::WebSurface::messageReceived, this, &VeltroOfficePlatformView::onMessage);
  connect(m_surface, &platform::WebSurface::loadFinished, this, [this](const platform::WebLoadResult &result) {
    if (result.outcome == platform::WebLoadResult::Outcome::Failed) fail(QString::fromUtf16(kLoadFailedText));
    if (result.outcome == platform::WebLoadResult::Outcome::HttpStatus && result.httpStatus >= 400) {
      fail(QString::fromUtf16(kHttpFailedText));
    }
  });
  connect(m_surface, &platform::WebSurface::renderProcessEnded, this,
          [this] { fail(QString::fromUtf16(kLoadFailedText)); });
  watchKeys(m_surface);
  m_stack->addWidget(m_surface);
  m_stack->setCurrentWidget(m_surface);
  // Interaction may have been switched off before there was a surface; interaction() only stored
  // the wish then. The page itself is told once it reports ready.
  m_surface->setEnabled(m_interactionEnabled);
  // Stage, server and connections are in place before loading, because onMessage() and send()
  // depend on them.
  m_stage = Stage::loading;
  m_surface->loadUrl(m_server->url());
}

// Returns the event only if the payload is an array of exactly one object that carries the
// expected channel. For channel c1, [{"channel":"c1","type":"ready"}] gives that object, while []
// or an array of two gives none.
std::optional<Json> VeltroOfficePlatformView::acceptedEvent(const QString &name, const QString &payload,
                                                           const QString &channel) {
  if (name != QLatin1String(kEventObject) || channel.isEmpty()) return std::nullopt;
  // The limit counts UTF-8 bytes, not QString units: a Chinese character is usually one unit but
  // three bytes.
  const QByteArray utf8 = payload.toUtf8();
  if (utf8.size() > kit::kMaxWebEventPayloadBytes) return std::nullopt;
  const std::optional<Json> arguments = json::tryParse(utf8);
  if (!arguments || !arguments->is_array() || arguments->size() != 1) return std::nullopt;
  const Json &event = arguments->front();
  if (!event.is_object()) return std::nullopt;
  const Json *eventChannel = json::find(event, "channel");
  if (!eventChannel || !eventChannel->is_string() || json::qstr(eventChannel->get<std::string>()) != channel) {
    return std::nullopt;
  }
  return event;
}

void VeltroOfficePlatformView::onMessage(const QString &name, const QString &payload) {
  if (m_stage == Stage::failed || !m_server || !m_surface) return;
  std::optional<Json> event = acceptedEvent(name, payload, m_server->channel());
  if (!event) return;
  async::runDetached(lcOfficeView, receive(std::move(*event)));
}

// Asks the surface for its current address before acting on an event, so an event counts only
// while the viewer's own page is showing.
QCoro::Task<> VeltroOfficePlatformView::receive(Json event) {
  const async::Guard guard = m_life.guard();
  const kit::OneShot<QString> address;
  m_surface->evaluateScript(QStringLiteral("location.href"), [address](const QVariant &value) {
    // Completed for a result that is not a string too, or the coroutine would wait forever; the
    // empty address then fails the comparison.
    address.complete(value.typeId() == QMetaType::QString ? value.toString() : QString());
  });
  const QString current = co_await address;
  if (!guard || m_stage == Stage::failed || !m_server) co_return;
  // Compares the whole encoded address, so a different query or fragment also drops the event.
  if (current != m_server->url().toString(QUrl::FullyEncoded)) co_return;
  const QString type = json::stringOr(event.value("type", Json()));
  if (type == u"ready") {
    m_readyTimerRunning = false;
    // Marked ready before the signal, so a slot can send commands at once.
    m_commands->markReady();
    m_stage = Stage::ready;
    Q_EMIT readyReported();
    // The slot may have destroyed this view, so the guard is tested again. An earlier switch-off
    // was not sent because the commands were not ready; it is sent now.
    if (guard && !m_interactionEnabled) async::runDetached(lcOfficeView, interaction(false));
  } else if (type == u"error") {
    const Json *message = json::find(event, "message");
    const QString text = message && message->is_string() ? json::qstr(message->get<std::string>())
                                                         : QString::fromUtf16(kPageErrorText);
    // After ready, an error is only reported and the document stays on screen. Before it, the
    // error ends the view.
    if (m_commands->isReady()) {
      Q_EMIT errorReported(text);
    } else {
      fail(text);
    }
  } else if (type == u"result") {
    m_commands->receive(event);
  }
}

void VeltroOfficePlatformView::send(const Json &message) {
  // Nothing goes out to a failed or unfinished viewer; the command then answers no after its limit.
  if (m_stage == Stage::failed || !m_surface || !m_server) return;
  // Each outgoing message carries the server's channel, the same one acceptedEvent() demands of
  // incoming events.
  Json copy = message;
  copy["channel"] = json::str(m_server->channel());
  m_surface->evaluateScript(scriptCall("window.veltroOfficeReceive(", copy), [](const QVariant &) {});
}

QCoro::Task<> VeltroOfficePlatformView::interaction(bool enabled) {
  const async::Guard guard = m_life.guard();
  m_interactionEnabled = enabled;
  if (!m_surface) co_return;
  // A paused view takes no input; the page also shields itself while input is off.
  if (enabled) m_surface->setEnabled(true);
  co_await m_commands->request(QStringLiteral("interaction"), Json{{"enabled", enabled}});
  if (!guard) co_return;
  // A newer call may have changed the wish during the wait: if on follows off, the resumed off
  // call finds m_interactionEnabled true and leaves the surface enabled. An unanswered request
  // still ends here, after its limit.
  if (!enabled && m_surface && !m_interactionEnabled) m_surface->setEnabled(false);
}

// The engine takes every key its page is given, so Escape never climbs to the window, where it goes
// back. The viewer's page has no use for Escape: it goes back from here. The engine makes the widget
// that holds the focus when the page loads, so children are watched as they come.
void VeltroOfficePlatformView::watchKeys(QWidget *widget) {
  // Installing the same filter again does not double it in Qt, so a widget reached twice still
  // delivers each key once.
  widget->installEventFilter(this);
  for (QWidget *child : widget->findChildren<QWidget *>()) child->installEventFilter(this);
}

bool VeltroOfficePlatformView::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::ChildAdded) {
    // Children that are not widgets give null and are passed over.
    if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child())) watchKeys(child);
  } else if (event->type() == QEvent::KeyPress) {
    const auto *key = static_cast<QKeyEvent *>(event);
    // Escape from the keypad counts, Shift+Escape does not, and holding the key goes back once.
    // The back control is tried last; if none was pressed, the key goes on to the page.
    if (key->key() == Qt::Key_Escape && !(key->modifiers() & ~Qt::KeypadModifier) && !key->isAutoRepeat() &&
        kit::pressBackControlOnEscape(window())) {
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void VeltroOfficePlatformView::fail(const QString &message) {
  // The first failure wins; later ones change neither the text nor the signal.
  if (m_stage == Stage::failed) return;
  // Set before the commands are disposed, since that can resume waiters, and send() must already
  // refuse them.
  m_stage = Stage::failed;
  m_failureMessage = message;
  m_failure->setText(message);
  m_stack->setCurrentWidget(m_failure);
  m_readyTimerRunning = false;
  m_commands->dispose();
  // Emitted last, when stage, label and commands already reflect the failure.
  Q_EMIT errorReported(message);
}

// ---- View ----

VeltroOfficeView::VeltroOfficeView(QWidget *parent, async::Clock &clock, VeltroOfficeAssetServer::AssetSource assets)
    : QWidget(parent), m_clock(clock), m_assets(std::move(assets)) {
  auto *box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
}

void VeltroOfficeView::showDocument(const QString &name, const QByteArray &bytes, VeltroOfficeController *controller) {
  // Compares the byte buffers by identity, not content, which is cheap for large documents. An
  // equal copy in another buffer rebuilds the view.
  if (m_platform && m_platform->documentName() == name && m_platform->documentBytes().isSharedWith(bytes) &&
      m_platform->controller() == controller) {
    return;
  }
  // Deleted before the new view is built, so the old one detaches from the controller before the
  // new one attaches.
  delete m_platform;
  m_platform = new VeltroOfficePlatformView(name, bytes, controller, m_clock, m_assets, this);
  // Connected in time, because the new view puts off initialize() to a later event loop turn.
  connect(m_platform, &VeltroOfficePlatformView::readyReported, this, &VeltroOfficeView::ready);
  connect(m_platform, &VeltroOfficePlatformView::errorReported, this, &VeltroOfficeView::error);
  layout()->addWidget(m_platform);
}

}  // namespace veltro::files
