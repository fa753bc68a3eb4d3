#include "members/services/member_native_proof_signer.h"

#include "channels/method_channel.h"

#include <QRegularExpression>

namespace veltro::members {

namespace {

QCoro::Task<QString> signOver(platform::MethodChannel channel, QString platformName, QString tokenSha256, QString nonce,
                              qint64 expiresUnixSeconds) {
  static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}\\z"));
  platform::ChannelValue answer;
  try {
    answer = co_await channel.invokeMethod(QStringLiteral("sign"),
                                           platform::ChannelValue::map({{"platform", platformName},
                                                                        {"tokenSha256", tokenSha256},
                                                                        {"nonce", nonce},
                                                                        {"expiresUnixSeconds", expiresUnixSeconds}}));
  } catch (...) {
    // The host's reasons (no key, refused arguments, no host at all) stay on the host's side.
    answer = {};
  }
  if (!answer.isString() || !hex.match(answer.toString()).hasMatch())
    throw platform::PlatformException(QStringLiteral("PROOF_UNAVAILABLE"));
  co_return answer.toString();
}

}  // namespace

MemberNativeProofSigner channelNativeProofSigner(std::shared_ptr<platform::BinaryMessenger> messenger) {
  platform::MethodChannel channel(QString::fromUtf16(kMemberNativeProofChannel), std::move(messenger));
  return [channel](QString platformName, QString tokenSha256, QString nonce, qint64 expires) {
    return signOver(channel, std::move(platformName), std::move(tokenSha256), std::move(nonce), expires);
  };
}

}  // namespace veltro::members
