/*
 * Runs one protection session with the host program: acquire() opens it, verify() asks again
 * whether it holds, and release() ends it. Requests travel over one messenger, while a handler on
 * the other listens for the host's interruption. A process-wide pointer names the service that
 * owns that handler. Once interrupted, a service stays so and can't acquire again; release() is
 * needed even after a failed acquire() to free the channel before the object is destroyed.
 */
#include "eia/services/secure_read_once_service.h"

#include "channels/method_channel.h"

#include <QPointer>

namespace veltro::eia {

namespace {

using platform::ChannelValue;
using platform::MethodCall;
using platform::MethodChannel;
using platform::MethodResult;

// The service whose handler receives the host's calls.
QPointer<SecureReadOnceService> &owner() {
  // A QPointer becomes null by itself when its object is destroyed, so a vanished owner can't
  // block later services.
  static QPointer<SecureReadOnceService> current;
  return current;
}

std::optional<qint64> integerOf(const ChannelValue &map, const char *key) {
  if (!map.isMap()) return std::nullopt;
  const ChannelValue value = map.value(QString::fromLatin1(key));
  if (!value.isInt()) return std::nullopt;
  return value.toInt64();
}

bool isTrue(const ChannelValue &map, const char *key) {
  if (!map.isMap()) return false;
  const ChannelValue value = map.value(QString::fromLatin1(key));
  return value.isBool() && value.toBool();
}

// The host's answer, or none for a channel error or a missing host.
QCoro::Task<std::optional<ChannelValue>> call(std::shared_ptr<platform::BinaryMessenger> messenger, QString method,
                                              ChannelValue arguments) {
  const MethodChannel channel(QString::fromUtf16(kSecureReadOnceChannel), std::move(messenger));
  try {
    co_return std::optional<ChannelValue>(co_await channel.invokeMethod(method, arguments));
  } catch (const platform::PlatformException &) {
  } catch (const platform::MissingPluginException &) {
  }
  co_return std::nullopt;
}

}  // namespace

SecureReadOnceService::SecureReadOnceService(std::shared_ptr<platform::BinaryMessenger> toHost,
                                             std::shared_ptr<platform::BinaryMessenger> fromHost, QObject *parent)
    : QObject(parent),
      m_toHost(toHost ? std::move(toHost) : platform::BinaryMessenger::instancePtr()),
      m_fromHost(fromHost ? std::move(fromHost) : platform::applicationCallbackMessenger()) {}

SecureReadOnceService::~SecureReadOnceService() {
  // Only the owner may clear the handler; otherwise this would remove another service's. No
  // "release" is sent to the host from here, so await release() first.
  if (ownsChannel()) giveUpChannel();
}

bool SecureReadOnceService::ownsChannel() const { return owner().data() == this; }

void SecureReadOnceService::giveUpChannel() {
  if (!ownsChannel()) return;
  MethodChannel(QString::fromUtf16(kSecureReadOnceChannel), m_fromHost).setMethodCallHandler(nullptr);
  owner() = nullptr;
}

QCoro::Task<bool> SecureReadOnceService::acquire() {
  if (m_session || m_interrupted || owner()) co_return false;
  // Claimed before the await, so a second acquire() during the host's reply, even on this object,
  // returns false.
  owner() = this;
  const QPointer<SecureReadOnceService> self(this);
  // Installed before "acquire" is sent, so an interruption that arrives ahead of the reply is not
  // lost.
  MethodChannel(QString::fromUtf16(kSecureReadOnceChannel), m_fromHost).setMethodCallHandler([self](MethodCall call) {
    if (!self || call.method != u"interrupted" || !call.arguments.isMap()) return MethodResult::success();
    const std::optional<qint64> session = integerOf(call.arguments, "sessionId");
    // Before a session exists every interruption counts; afterwards only this session's.
    if (self->m_session && session != self->m_session) return MethodResult::success();
    if (!self->m_interrupted) {
      self->m_interrupted = true;
      Q_EMIT self->interrupted();
    }
    return MethodResult::success();
  });
  const std::optional<ChannelValue> answer = co_await call(m_toHost, QStringLiteral("acquire"), ChannelValue());
  if (!self || !answer) co_return false;
  const std::optional<qint64> session = integerOf(*answer, "sessionId");
  if (!session || *session <= 0) co_return false;
  // Stored even when "protected" turns out not to be true, so that release() still tells the host
  // to end the session.
  m_session = session;
  co_return isTrue(*answer, "protected") && !m_interrupted;
}

QCoro::Task<bool> SecureReadOnceService::verify() {
  if (!m_session || m_interrupted) co_return false;
  const qint64 session = *m_session;
  const QPointer<SecureReadOnceService> self(this);
  const std::optional<ChannelValue> answer =
      co_await call(m_toHost, QStringLiteral("verify"), ChannelValue::map({{"sessionId", session}}));
  // `self` is tested first because m_interrupted may not be read once the object is gone; the
  // interruption may have come during the wait.
  if (!self || !answer || m_interrupted) co_return false;
  co_return isTrue(*answer, "protected") && integerOf(*answer, "sessionId") == std::optional<qint64>(session);
}

QCoro::Task<bool> SecureReadOnceService::release() {
  // Without a session the host has nothing to undo; only the channel is freed.
  if (!m_session) {
    giveUpChannel();
    co_return true;
  }
  const qint64 session = *m_session;
  const QPointer<SecureReadOnceService> self(this);
  const std::optional<ChannelValue> answer =
      co_await call(m_toHost, QStringLiteral("release"), ChannelValue::map({{"sessionId", session}}));
  if (!self) co_return false;
  // Session and channel are both kept on failure, so release() can be called again.
  if (!answer || !answer->isBool() || !answer->toBool()) co_return false;
  m_session.reset();
  giveUpChannel();
  co_return true;
}

}  // namespace veltro::eia
