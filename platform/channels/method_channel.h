#pragma once
// Native method channels: named channels carrying encoded messages between the host program and the
// application inside one process. Every call is asynchronous: a message is delivered from the event
// loop, never from inside send(), so a handler never runs re-entrantly inside its caller.
// Use from the thread that runs the event loop (the main thread).

#include "message_codec.h"

#include <QHash>
#include <QString>
#include <QStringView>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <utility>

namespace veltro::platform {

// An error reply of a method call.
class PlatformException : public std::runtime_error {
 public:
  explicit PlatformException(QString code, std::optional<QString> message = std::nullopt, ChannelValue details = {});
  [[nodiscard]] const QString &code() const { return m_code; }
  [[nodiscard]] const std::optional<QString> &message() const { return m_message; }
  [[nodiscard]] const ChannelValue &details() const { return m_details; }

 private:
  QString m_code;
  std::optional<QString> m_message;
  ChannelValue m_details;
};

// The other side has no handler for the channel, or its handler does not know the method.
class MissingPluginException : public std::runtime_error {
 public:
  MissingPluginException(QString channel, QString method);
  [[nodiscard]] const QString &channel() const { return m_channel; }
  [[nodiscard]] const QString &method() const { return m_method; }

 private:
  QString m_channel;
  QString m_method;
};

// Carries messages to the handlers of named channels. A messenger on its own delivers to its own
// handlers; the two messengers of a pair deliver to each other's, so that both sides may use the same
// channel name in both directions. Always owned by a shared_ptr: a message in flight keeps its
// messenger alive.
class BinaryMessenger : public std::enable_shared_from_this<BinaryMessenger> {
 public:
  // Receives a message and answers the reply; an empty reply means "not implemented". The messenger
  // keeps its own copy of the handler until the reply is made, so a coroutine lambda's captures stay
  // valid while it is suspended even if the handler is replaced meanwhile.
  using MessageHandler = std::function<QCoro::Task<QByteArray>(QByteArray)>;

  [[nodiscard]] static std::shared_ptr<BinaryMessenger> create();
  // Two connected ends: what one sends, the other's handlers receive.
  [[nodiscard]] static std::pair<std::shared_ptr<BinaryMessenger>, std::shared_ptr<BinaryMessenger>> createPair();

  BinaryMessenger(const BinaryMessenger &) = delete;
  BinaryMessenger &operator=(const BinaryMessenger &) = delete;

  // An empty handler removes the channel's handler.
  void setHandler(const QString &channel, MessageHandler handler);
  [[nodiscard]] bool hasHandler(const QString &channel) const;

  // Delivers the message from the event loop and answers the reply; empty when the receiving side has
  // no handler for the channel, its handler failed, or the peer of a pair is gone. Never throws
  // because of the receiver.
  QCoro::Task<QByteArray> send(QString channel, QByteArray message);

  // The process-wide messenger; created on first use. Tests install their own.
  static BinaryMessenger &instance();
  [[nodiscard]] static std::shared_ptr<BinaryMessenger> instancePtr();
  // nullptr resets to a fresh messenger on next use.
  static void setInstance(std::shared_ptr<BinaryMessenger> messenger);

 private:
  BinaryMessenger() = default;

  QHash<QString, MessageHandler> m_handlers;
  std::weak_ptr<BinaryMessenger> m_peer;
  bool m_paired = false;
};

// Method calls over a binary messenger with the standard codec. A light value object that keeps its
// messenger alive; the handler lives in the messenger, not in the channel object, so a channel may be
// destroyed after setting it. A handler that captures a channel of its own messenger by value keeps
// that messenger alive for ever: capture the owner (`this`) or a reference instead.
class MethodChannel {
 public:
  using AsyncHandler = std::function<QCoro::Task<MethodResult>(MethodCall)>;
  using Handler = std::function<MethodResult(MethodCall)>;

  // Error code of the reply when a handler throws anything but PlatformException or
  // MissingPluginException (message: the exception's text), or when the call cannot be decoded.
  static constexpr QStringView kHandlerErrorCode = u"error";

  // No messenger: the process-wide one, as it is at construction.
  explicit MethodChannel(QString name, std::shared_ptr<BinaryMessenger> messenger = {});

  [[nodiscard]] const QString &name() const { return m_name; }
  [[nodiscard]] const std::shared_ptr<BinaryMessenger> &messenger() const { return m_messenger; }

  // The result of the call. Throws PlatformException for an error reply, MissingPluginException
  // when nothing implements the method, CodecError for a reply that cannot be decoded.
  QCoro::Task<ChannelValue> invokeMethod(QString method, ChannelValue arguments = {}) const;

  // Handlers answer a MethodResult. A handler that throws PlatformException answers that error; one
  // that throws MissingPluginException answers "not implemented"; any other exception answers an error
  // with kHandlerErrorCode. Nothing escapes into the event loop.
  void setMethodCallHandler(AsyncHandler handler) const;
  void setMethodCallHandler(Handler handler) const;
  void setMethodCallHandler(std::nullptr_t) const;

 private:
  QString m_name;
  std::shared_ptr<BinaryMessenger> m_messenger;
};

// Calls from the application to the host go over BinaryMessenger::instance(), where the host's
// handlers live. A channel that is also used the other way ("veltro/window_chrome", whose host
// calls "maximized") cannot have both sides' handlers on that one messenger, so calls from the
// host to the application go over a pair: the host sends on hostToApplicationMessenger(), and the
// application's handlers sit on its peer, applicationCallbackMessenger().
[[nodiscard]] std::shared_ptr<BinaryMessenger> hostToApplicationMessenger();
[[nodiscard]] std::shared_ptr<BinaryMessenger> applicationCallbackMessenger();

}  // namespace veltro::platform
