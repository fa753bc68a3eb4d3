#include "member_native_proof_host.h"

#include "host/system_services.h"

#include <QDateTime>

namespace veltro::host {

using platform::ChannelValue;
using platform::MethodCall;
using platform::MethodResult;
namespace ph = platform::host;

namespace {

MethodResult invalid() {
  return MethodResult::error(QStringLiteral("PROOF_INVALID"), QStringLiteral("发行证明参数无效"));
}

MethodResult unavailable() {
  return MethodResult::error(QStringLiteral("PROOF_UNAVAILABLE"), QStringLiteral("发行证明不可用"));
}

bool isHexText(const ChannelValue &value) {
  return value.isString() && ph::isLowerHex(value.toString().toStdString(), 64);
}

}  // namespace

MemberNativeProofHost::MemberNativeProofHost(std::shared_ptr<platform::BinaryMessenger> messenger, QString proofKeyHex,
                                             Clock nowSeconds, QObject *parent)
    : QObject(parent),
      m_channel(kChannel.toString(), std::move(messenger)),
      m_proofKeyHex(std::move(proofKeyHex)),
      m_now(nowSeconds ? std::move(nowSeconds) : Clock(&MemberNativeProofHost::systemNowSeconds)) {
  m_channel.setMethodCallHandler([this](MethodCall call) { return handle(call); });
}

MemberNativeProofHost::~MemberNativeProofHost() { m_channel.setMethodCallHandler(nullptr); }

qint64 MemberNativeProofHost::systemNowSeconds() { return QDateTime::currentSecsSinceEpoch(); }

MethodResult MemberNativeProofHost::handle(const MethodCall &call) const {
  if (call.method == u"sign") return sign(call.arguments, m_proofKeyHex, m_now());
  return MethodResult::notImplemented();
}

MethodResult MemberNativeProofHost::sign(const ChannelValue &arguments, const QString &proofKeyHex, qint64 nowSeconds) {
  if (!arguments.isMap()) return invalid();
  const ChannelValue platformValue = arguments.value(u"platform");
  const ChannelValue tokenSha256 = arguments.value(u"tokenSha256");
  const ChannelValue nonce = arguments.value(u"nonce");
  const ChannelValue expires = arguments.value(u"expiresUnixSeconds");
  if (!platformValue.isString() || platformValue.toString() != u"windows" || !isHexText(tokenSha256) ||
      !isHexText(nonce) || !expires.isInt())
    return invalid();
  const qint64 expiry = expires.toInt64();
  if (expiry <= nowSeconds || expiry > nowSeconds + kMaxLifetimeSeconds) return invalid();

  const auto key = ph::fromLowerHex(proofKeyHex.toStdString());
  if (!key || key->size() != 32) return unavailable();
  const std::string message = "veltro.member.read_once.v1\nwindows\n" + tokenSha256.toString().toStdString() + "\n" +
                              nonce.toString().toStdString() + "\n" + std::to_string(expiry);
  const auto mac = ph::hmacSha256(*key, std::span(reinterpret_cast<const std::uint8_t *>(message.data()), message.size()));
  if (!mac) return unavailable();
  return MethodResult::success(QString::fromStdString(ph::toHex(*mac)));
}

}  // namespace veltro::host
