/*
 * Carries an encoded call from invokeMethod to the handler registered under the channel's name,
 * and the encoded reply back. invokeMethod awaits send, which picks the receiving messenger, runs
 * a copy of its handler and returns the bytes it answers. setMethodCallHandler puts
 * dispatchMethodCall between the two: it decodes the call, runs the typed handler and turns what
 * that throws into a reply. An empty reply stands for "not implemented" all along this path and
 * ends as MissingPluginException at the caller. Every completed send passes through the event loop
 * twice, so a QCoreApplication must exist before the first call.
 */
#include "method_channel.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMetaObject>
#include <coroutine>

namespace veltro::platform {

namespace {

// The category's name is the area's name, as everywhere in the program ("Channels: ...").
Q_LOGGING_CATEGORY(lcChannels, "Channels")

std::shared_ptr<BinaryMessenger> &installedMessenger() {
  // Starts out null: instancePtr fills it on demand and setInstance overwrites it, which is why a
  // reference is returned.
  static std::shared_ptr<BinaryMessenger> messenger;
  return messenger;
}

// Suspends until the event loop comes round: a posted event on the application object, so that
// messages keep their order and nothing runs inside the caller's stack.
struct ResumeFromEventLoop {
  [[nodiscard]] bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) const {
    QObject *context = QCoreApplication::instance();
    if (context == nullptr) throw std::logic_error("method channels need a QCoreApplication");
    // The connection must be queued: a direct call would resume the coroutine at once, still
    // inside the stack of whoever awaited.
    QMetaObject::invokeMethod(context, [handle] { handle.resume(); }, Qt::QueuedConnection);
  }
  void await_resume() const noexcept {}
};

// The setMethodCallHandler overloads fill exactly one of the two members. dispatchMethodCall
// relies on it: when async is empty it calls sync without a test.
struct HandlerBox {
  MethodChannel::AsyncHandler async;
  MethodChannel::Handler sync;
};

// A free coroutine with parameters by value: it owns everything it touches while suspended.
QCoro::Task<QByteArray> dispatchMethodCall(std::shared_ptr<const HandlerBox> box, QString channel,
                                           QByteArray message) {
  MethodCall call;
  try {
    call = MessageCodec::decodeMethodCall(message);
  } catch (const CodecError &e) {
    qCWarning(lcChannels) << "malformed method call on" << channel;
    // The handler does not run for a call that cannot be decoded. The caller sees a
    // PlatformException with the codec's text as its message.
    co_return MessageCodec::encodeReply(
        MethodResult::error(MethodChannel::kHandlerErrorCode.toString(), QString::fromUtf8(e.what())));
  }

  MethodResult result;
  try {
    // The handler gets its own copy of the call, so call.method is still there for the log lines
    // below. An async handler's exception comes out of the co_await, so both kinds share the same
    // catch clauses.
    if (box->async)
      result = co_await box->async(call);
    else
      result = box->sync(call);
  } catch (const PlatformException &e) {
    // PlatformException and MissingPluginException derive from std::runtime_error, so their
    // clauses must stay ahead of the std::exception one, which would otherwise swallow them.
    result = MethodResult::error(e.code(), e.message(), e.details());
  } catch (const MissingPluginException &) {
    result = MethodResult::notImplemented();
  } catch (const std::exception &e) {
    // The text goes to the caller only: it may carry data that must not reach a log.
    qCWarning(lcChannels) << "handler of" << channel << call.method << "threw";
    result = MethodResult::error(MethodChannel::kHandlerErrorCode.toString(), QString::fromUtf8(e.what()));
  } catch (...) {
    qCWarning(lcChannels) << "handler of" << channel << call.method << "threw";
    result = MethodResult::error(MethodChannel::kHandlerErrorCode.toString(), QStringLiteral("unknown exception"));
  }
  co_return MessageCodec::encodeReply(result);
}

}  // namespace

// Exceptions

PlatformException::PlatformException(QString code, std::optional<QString> message, ChannelValue details)
    : std::runtime_error((message ? code + QStringLiteral(": ") + *message : code).toStdString()),
      m_code(std::move(code)),
      m_message(std::move(message)),
      m_details(std::move(details)) {}

// The base is initialised first, while both strings are still intact; the moves come after. The
// two-argument arg() substitutes in one pass, so a "%2" inside a method name stays as it is.
MissingPluginException::MissingPluginException(QString channel, QString method)
    : std::runtime_error(
          QStringLiteral("no implementation of method %1 on channel %2").arg(method, channel).toStdString()),
      m_channel(std::move(channel)),
      m_method(std::move(method)) {}

// BinaryMessenger

std::shared_ptr<BinaryMessenger> BinaryMessenger::create() {
  // The constructor is private, which rules out make_shared. send calls shared_from_this, so a
  // messenger must be owned by a shared_ptr from the start.
  return std::shared_ptr<BinaryMessenger>(new BinaryMessenger);
}

std::pair<std::shared_ptr<BinaryMessenger>, std::shared_ptr<BinaryMessenger>> BinaryMessenger::createPair() {
  auto first = create();
  auto second = create();
  // Weak links, so the ends do not keep each other alive and the caller has to hold both. m_paired
  // lets send tell an end whose peer is gone from a messenger that never had one.
  first->m_peer = second;
  first->m_paired = true;
  second->m_peer = first;
  second->m_paired = true;
  return {first, second};
}

void BinaryMessenger::setHandler(const QString &channel, MessageHandler handler) {
  if (handler)
    m_handlers.insert(channel, std::move(handler));
  else
    m_handlers.remove(channel);
}

bool BinaryMessenger::hasHandler(const QString &channel) const { return m_handlers.contains(channel); }

QCoro::Task<QByteArray> BinaryMessenger::send(QString channel, QByteArray message) {
  // Keeps this messenger alive until the reply is made; `this` is not used past this point.
  const std::shared_ptr<BinaryMessenger> self = shared_from_this();
  // Peer and handler are looked up only after this point, so a handler set after send() was called
  // but before the event loop comes round still gets the message.
  co_await ResumeFromEventLoop{};

  const std::shared_ptr<BinaryMessenger> receiver = self->m_paired ? self->m_peer.lock() : self;
  QByteArray reply;
  if (receiver) {
    // A copy: the handler (and a coroutine lambda's captures) must outlive its suspended call.
    const MessageHandler handler = receiver->m_handlers.value(channel);
    // value() gives an empty function for an unknown channel; calling that would throw, so the
    // reply simply stays empty.
    if (handler) {
      try {
        reply = co_await handler(std::move(message));
      } catch (...) {
        qCWarning(lcChannels) << "handler of" << channel << "threw";
        reply.clear();
      }
    }
  }

  // The caller resumes from the event loop too, never inside the handler's stack.
  co_await ResumeFromEventLoop{};
  co_return reply;
}

// The reference does not own the messenger: once setInstance replaces it, it lives only as long as
// someone else holds a shared_ptr to it.
BinaryMessenger &BinaryMessenger::instance() { return *instancePtr(); }

std::shared_ptr<BinaryMessenger> BinaryMessenger::instancePtr() {
  std::shared_ptr<BinaryMessenger> &messenger = installedMessenger();
  if (!messenger) messenger = create();
  return messenger;
}

void BinaryMessenger::setInstance(std::shared_ptr<BinaryMessenger> messenger) {
  installedMessenger() = std::move(messenger);
}

// MethodChannel

MethodChannel::MethodChannel(QString name, std::shared_ptr<BinaryMessenger> messenger)
    : m_name(std::move(name)), m_messenger(messenger ? std::move(messenger) : BinaryMessenger::instancePtr()) {}

QCoro::Task<ChannelValue> MethodChannel::invokeMethod(QString method, ChannelValue arguments) const {
  // Copies: the channel object may be gone when the reply comes.
  const QString name = m_name;
  const std::shared_ptr<BinaryMessenger> messenger = m_messenger;
  // The method name is copied rather than moved because the exception at the end still needs it.
  const QByteArray call = MessageCodec::encodeMethodCall({method, std::move(arguments)});
  const QByteArray reply = co_await messenger->send(name, call);
  MethodResult result = MessageCodec::decodeReply(reply);
  switch (result.kind()) {
    case MethodResult::Kind::Success:
      co_return result.value();
    case MethodResult::Kind::Error:
      throw PlatformException(result.errorCode(), result.errorMessage(), result.errorDetails());
    case MethodResult::Kind::NotImplemented:
      break;
  }
  throw MissingPluginException(name, method);
}

void MethodChannel::setMethodCallHandler(AsyncHandler handler) const {
  if (!handler) {
    m_messenger->setHandler(m_name, {});
    return;
  }
  // send copies the stored function for each message; the shared box makes those copies cheap and
  // lets them all use the same handler object.
  auto box = std::make_shared<const HandlerBox>(HandlerBox{std::move(handler), {}});
  QString name = m_name;
  m_messenger->setHandler(m_name, [box, name](QByteArray message) { return dispatchMethodCall(box, name, message); });
}

void MethodChannel::setMethodCallHandler(Handler handler) const {
  if (!handler) {
    m_messenger->setHandler(m_name, {});
    return;
  }
  auto box = std::make_shared<const HandlerBox>(HandlerBox{{}, std::move(handler)});
  QString name = m_name;
  m_messenger->setHandler(m_name, [box, name](QByteArray message) { return dispatchMethodCall(box, name, message); });
}

// Needed as an overload of its own: nullptr converts equally well to both std::function types, so
// the call would be ambiguous.
void MethodChannel::setMethodCallHandler(std::nullptr_t) const { m_messenger->setHandler(m_name, {}); }

namespace {
std::pair<std::shared_ptr<BinaryMessenger>, std::shared_ptr<BinaryMessenger>> &applicationPair() {
  // Holds both ends until the process exits, so neither one's weak peer link expires while the
  // program runs. setInstance does not affect this pair.
  static auto pair = BinaryMessenger::createPair();
  return pair;
}
}  // namespace

std::shared_ptr<BinaryMessenger> hostToApplicationMessenger() { return applicationPair().first; }

std::shared_ptr<BinaryMessenger> applicationCallbackMessenger() { return applicationPair().second; }

}  // namespace veltro::platform
