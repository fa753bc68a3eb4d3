/*
 * Carries voice commands to the native side over one method channel and turns messages of an event
 * channel into eventReceived signals. init registers the event handler before it sends its
 * command, and dispose or the destructor removes it. Commands go through call, whose failures
 * reach the awaiting caller. Coroutines and the event handler can outlast the bridge, so they hold
 * a shared alive flag and test it before touching members again. startMediaSession alone limits
 * its wait, by polling the injected clock.
 */
#include "chat/controllers/ai_chat_voice_bridge.h"

#include "channels/method_channel.h"
#include "foundation/async/guarded.h"
#include "foundation/config/build_config.h"

#include <QLoggingCategory>
#include <QUrl>

#include <chrono>

namespace veltro::chat {

Q_DECLARE_LOGGING_CATEGORY(lcAiChat)

using platform::ChannelValue;
using namespace std::chrono_literals;

// Built in the same map form as a native event, so listeners handle a broken channel like any
// reported error. The event handler's log test looks for this same code 5000.
VoiceBridgeEvent voiceChannelFailureEvent() {
  VoiceBridgeEvent event;
  event.type = QStringLiteral("error");
  event.data = ChannelValue::map({{"code", 5000}, {"message", "语音连接中断，请稍后重试"}, {"recoverable", true}});
  return event;
}

std::optional<VoiceBridgeEvent> voiceBridgeEventOf(const ChannelValue &value) {
  if (!value.isMap()) return std::nullopt;
  ChannelValue copy = ChannelValue(platform::ChannelMap{});
  for (const auto &[key, entry] : value.toMap()) {
    // Entries with other key types are dropped, which keeps the promise that the event's data has
    // string keys only.
    if (key.isString()) copy.insert(key, entry);
  }
  const ChannelValue type = copy.value(u"type");
  QString text;
  // A number or bool is accepted as a type too: 7 becomes "7" and true becomes "true". Other kinds
  // leave the text empty and yield no event. The data map keeps the original value.
  switch (type.type()) {
    case ChannelValue::Type::String:
      text = type.toString();
      break;
    case ChannelValue::Type::Int32:
    case ChannelValue::Type::Int64:
      text = QString::number(type.toInt64());
      break;
    case ChannelValue::Type::Bool:
      text = type.toBool() ? QStringLiteral("true") : QStringLiteral("false");
      break;
    default:
      break;
  }
  text = text.trimmed();
  if (text.isEmpty()) return std::nullopt;
  return VoiceBridgeEvent{text, copy};
}

std::optional<VoiceBridgeEvent> readVoiceBridgeEventMessage(const QByteArray &message) {
  try {
    const platform::MethodResult result = platform::MessageCodec::decodeReply(message);
    if (result.kind() != platform::MethodResult::Kind::Success) return voiceChannelFailureEvent();
    return voiceBridgeEventOf(result.value());
  } catch (const platform::CodecError &) {
    return voiceChannelFailureEvent();
  }
}

ChannelVoiceBridge::ChannelVoiceBridge(async::Clock &clock, std::shared_ptr<platform::BinaryMessenger> commands,
                                       std::shared_ptr<platform::BinaryMessenger> events, QObject *parent)
    : VoiceBridge(parent),
      m_clock(&clock),
      m_commands(commands ? std::move(commands) : platform::BinaryMessenger::instancePtr()),
      m_events(events ? std::move(events) : platform::applicationCallbackMessenger()) {}

// Clears the flag first, so a handler or coroutine that still holds a copy sees the bridge as
// gone.
ChannelVoiceBridge::~ChannelVoiceBridge() {
  *m_alive = false;
  if (m_listening && m_events) m_events->setHandler(QString::fromLatin1(kVoiceEventsChannel), {});
}

void ChannelVoiceBridge::_ensureEventListening() {
  // Makes repeated init calls register a single handler; dispose resets the mark so that a later
  // init can register again.
  if (m_listening || !m_events) return;
  m_listening = true;
  // The handler captures the flag by value because the messenger may still hold the handler when
  // the bridge is gone; self may be used only while the flag is true.
  const std::shared_ptr<bool> alive = m_alive;
  ChannelVoiceBridge *self = this;
  m_events->setHandler(QString::fromLatin1(kVoiceEventsChannel), [alive, self](QByteArray message) -> QCoro::Task<QByteArray> {
    if (*alive) {
      const std::optional<VoiceBridgeEvent> event = readVoiceBridgeEventMessage(message);
      if (event && event->type == u"error" && event->data.value(u"code").toInt64() == 5000) {
        qCDebug(lcAiChat) << "Voice EventChannel failed: unreadable or error event";
      }
      if (event) Q_EMIT self->eventReceived(*event);
    }
    // Every message is acknowledged with success, also one that gave no event or came after the
    // bridge's end.
    co_return platform::MessageCodec::encodeReply(platform::MethodResult::success());
  });
}

QCoro::Task<ChannelValue> ChannelVoiceBridge::call(QString method, ChannelValue arguments) {
  // The channel lives in this coroutine's frame, so it lasts until the reply has arrived.
  const platform::MethodChannel channel(QString::fromLatin1(kVoiceControlChannel), m_commands);
  co_return co_await channel.invokeMethod(std::move(method), std::move(arguments));
}

QCoro::Task<bool> ChannelVoiceBridge::callBool(QString method) {
  const ChannelValue reply = co_await call(std::move(method));
  // A reply that is not a bool counts as false; a failed call still throws.
  co_return reply.isBool() && reply.toBool();
}

QCoro::Task<> ChannelVoiceBridge::init(QString token) {
  // Listening starts before the command goes out, so events sent while init runs are not missed.
  _ensureEventListening();
  // Only the host of the configured address is used; its scheme, port and path are ignored in
  // favour of port 443 with TLS.
  const QString host = QUrl(BuildConfig::aiBase()).host();
  co_await call(QStringLiteral("init"), ChannelValue::map({{"host", host}, {"port", 443}, {"tls", true}, {"token", token},
                                                            {"sessionId", ""}, {"contextId", ""}}));
}

QCoro::Task<> ChannelVoiceBridge::updateToken(QString token) {
  co_await call(QStringLiteral("updateToken"), ChannelValue::map({{"token", token}}));
}

QCoro::Task<bool> ChannelVoiceBridge::ensureConnected() { co_return co_await callBool(QStringLiteral("ensureConnected")); }
QCoro::Task<bool> ChannelVoiceBridge::pressToTalkStart() { co_return co_await callBool(QStringLiteral("pressToTalkStart")); }
QCoro::Task<bool> ChannelVoiceBridge::pressToTalkStop() { co_return co_await callBool(QStringLiteral("pressToTalkStop")); }

QCoro::Task<> ChannelVoiceBridge::sendControl(QString reason) {
  co_await call(QStringLiteral("sendControl"), ChannelValue::map({{"type", "cancel"}, {"reason", reason}}));
}

namespace {

// Outcome of a detached call, shared by settle and the waiter so that it survives whichever ends
// first.
struct Pending {
  bool done = false;
  bool value = false;
  std::exception_ptr error;
};

// Stores a failure instead of throwing, since nobody awaits this task. done is set last, once
// value or error is in place, because the waiter reads them as soon as it sees done.
QCoro::Task<> settle(std::shared_ptr<Pending> pending, QCoro::Task<ChannelValue> call) {
  try {
    const ChannelValue reply = co_await std::move(call);
    pending->value = reply.isBool() && reply.toBool();
  } catch (...) {
    pending->error = std::current_exception();
  }
  pending->done = true;
}

}  // namespace

QCoro::Task<bool> ChannelVoiceBridge::startMediaSession() {
  // The native start answers within 15 s or is stopped and counted as a time-out.
  auto pending = std::make_shared<Pending>();
  async::runDetached(lcAiChat, settle(pending, call(QStringLiteral("startMediaSession"))));
  // The flag and the clock pointer are copied to locals because members must not be read after a
  // sleep in which the bridge may have been destroyed. The clock itself has to outlive the wait.
  const std::shared_ptr<bool> alive = m_alive;
  async::Clock *clock = m_clock;
  const qint64 deadline = clock->monotonicMs() + 15000;
  while (!pending->done && clock->monotonicMs() < deadline) {
    // Polls every 100 ms and shortens the last sleep to the time left: with 40 ms to go it sleeps
    // 40 ms.
    co_await clock->sleep(std::min<qint64>(100, deadline - clock->monotonicMs()) * 1ms);
    if (!*alive) co_return false;
  }
  // Tested before the time-out, so a reply that came during the last sleep still counts.
  if (pending->done) {
    if (pending->error) std::rethrow_exception(pending->error);
    co_return pending->value;
  }
  auto stopped = std::make_shared<Pending>();
  // Asks the native side to drop a start that may yet succeed. Its outcome is ignored and waited
  // for at most 2 s, so the caller gets the time-out error after about 17 s at the latest.
  async::runDetached(lcAiChat, settle(stopped, call(QStringLiteral("stopMediaSession"))));
  const qint64 stopDeadline = clock->monotonicMs() + 2000;
  while (!stopped->done && clock->monotonicMs() < stopDeadline) {
    co_await clock->sleep(std::min<qint64>(100, stopDeadline - clock->monotonicMs()) * 1ms);
    // Leaves the loop only; the time-out is still thrown, and that touches no member.
    if (!*alive) break;
  }
  throw platform::PlatformException(QStringLiteral("voice_start_timeout"), QStringLiteral("语音服务响应超时，请稍后重试"));
}

QCoro::Task<> ChannelVoiceBridge::stopMediaSession() { co_await call(QStringLiteral("stopMediaSession")); }

QCoro::Task<QString> ChannelVoiceBridge::synthesize(QString requestId, QString text) {
  const ChannelValue reply = co_await call(QStringLiteral("synthesize"), ChannelValue::map({{"requestId", requestId},
                                                                                           {"text", text},
                                                                                           {"language", "zh-CN"}}));
  QString id;
  if (reply.isString()) id = reply.toString();
  else if (reply.isInt()) id = QString::number(reply.toInt64());
  id = id.trimmed();
  // A numeric reply such as 42 gives "42"; a blank reply or one of another kind falls back to the
  // caller's id.
  co_return id.isEmpty() ? requestId : id;
}

QCoro::Task<> ChannelVoiceBridge::stopSynthesis(QString requestId) {
  const QString id = requestId.trimmed();
  // A blank id sends an empty map, leaving the requestId key out rather than passing an empty one.
  co_await call(QStringLiteral("stopSynthesis"), id.isEmpty() ? ChannelValue(platform::ChannelMap{}) : ChannelValue::map({{"requestId", id}}));
}

QCoro::Task<> ChannelVoiceBridge::dispose() {
  const std::shared_ptr<bool> alive = m_alive;
  try {
    co_await call(QStringLiteral("dispose"));
  } catch (...) {
    if (!*alive) co_return;
    // The handler is removed on failure too, before the error goes on to the caller, so a failed
    // dispose does not leave the bridge listening.
    if (m_listening && m_events) m_events->setHandler(QString::fromLatin1(kVoiceEventsChannel), {});
    m_listening = false;
    throw;
  }
  // The bridge may have been destroyed during the call; its destructor has then already removed
  // the handler.
  if (!*alive) co_return;
  if (m_listening && m_events) m_events->setHandler(QString::fromLatin1(kVoiceEventsChannel), {});
  m_listening = false;
}

}  // namespace veltro::chat
