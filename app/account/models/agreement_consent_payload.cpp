/*
 * Builds the record of a user's acceptance of the two embedded agreement texts and renders it as
 * JSON, either nested or as flat request fields. The constructor turns each text into a document
 * entry with its own hash, then hashes the sorted snapshot of those entries. Title, version and
 * route therefore reach the snapshot hash as well as the wording. Both JSON forms read the same
 * members, so for one object they agree on time, device and hashes.
 */
#include "account/models/agreement_consent_payload.h"

#include "foundation/config/build_config.h"
#include "foundation/crypto/crypto.h"
#include "foundation/text/date_time.h"

#include <chrono>

namespace veltro::account {

namespace {

// The agreement wording shipped with this release. Changing a text changes its document hash and the
// snapshot hash, so a new wording goes with new versions and a new snapshot id.
constexpr char16_t kPrivacyText[] =
    u"VELTRO 隐私协议\n"
    u"更新日期：2026年4月25日\n"
    u"欢迎使用 VELTRO 企业版客户端（以下简称“本软件”）。我们深知个人信息对您的重要性，"
    u"将按照合法、正当、必要和诚信的原则处理您的个人信息。请您在使用本软件前仔细阅读本协议。\n"
    u"一、我们收集的信息。为向您提供账号登录、身份上下文切换、组织协作和环境合规服务，"
    u"我们会收集您的手机号码、登录凭证、所属单位与岗位信息，以及您在使用过程中主动上传的文件、"
    u"填写的记录和与智能助手的对话内容。为保障账号安全，我们会记录设备类型、软件版本和登录时间。\n"
    u"二、我们如何使用信息。上述信息仅用于身份验证、权限控制、业务数据展示、问题排查和服务改进。"
    u"未经您的同意，我们不会将您的个人信息用于与本协议无关的目的。\n"
    u"三、信息的存储与保护。您的登录凭证保存在操作系统提供的安全凭据存储中；业务数据存储于服务端，"
    u"并采取加密传输、访问控制和操作审计等安全措施。我们仅在实现处理目的所需的最短期限内保留您的信息。\n"
    u"四、信息的共享。除法律法规要求或经您明确授权外，我们不会向第三方共享您的个人信息。"
    u"您所在组织的管理员可以在其权限范围内查看与组织业务相关的信息。\n"
    u"五、您的权利。您可以查询、更正您的个人信息，可以申请注销账号，也可以撤回对本协议的同意；"
    u"撤回同意后我们将无法继续为您提供需要相应信息的服务。\n"
    u"六、联系我们。如您对本协议有任何疑问，可通过软件内的意见反馈与我们联系，我们将在十五个工作日内答复。";

// Adjacent literals join into one string, so moving the source line breaks changes nothing, but an
// added space or "\n" inside the quotes changes the hashes. The first line repeats the title that
// buildAgreementDocuments passes separately, so a renamed agreement has to be changed in both
// places.
constexpr char16_t kDataText[] =
    u"VELTRO 数据协议\n"
    u"更新日期：2026年4月25日\n"
    u"本协议说明您及您所在组织通过 VELTRO 企业版客户端提交、生成和管理的业务数据的归属、使用和保护规则。\n"
    u"一、数据归属。您所在组织在本软件中录入的排污许可、监测记录、危险废物台账、巡检记录、"
    u"上传的文件及其派生成果，归该组织所有。个人空间中的数据归您本人所有。\n"
    u"二、数据使用。我们仅为向您和您所在组织提供环境合规管理、智能分析、报告生成和文件服务而处理上述数据。"
    u"智能助手对数据的分析结果仅供参考，不构成正式的法律或技术意见，请结合实际情况审慎判断。\n"
    u"三、数据范围与权限。您在组织工作区中只能访问管理员授予您的数据和功能；"
    u"外部授权工作区仅可在授权范围内查看数据。服务端会对每一次写入操作再次校验权限。\n"
    u"四、数据安全。我们采用加密传输、分级权限、操作留痕和定期备份等措施保护数据安全。"
    u"如发生数据安全事件，我们将依法及时告知受影响的组织和用户，并采取补救措施。\n"
    u"五、数据导出与删除。组织管理员可以导出本组织的业务数据；组织解散或账号注销后，"
    u"我们将在法律法规要求的保存期限届满后删除或匿名化处理相关数据。\n"
    u"六、您的承诺。您保证所提交数据的真实性与合法性，不上传侵犯他人权益或违反法律法规的内容。\n"
    u"七、协议变更。本协议如有更新，我们将在软件内提示您重新阅读并确认。";

// The contentHash covers title, version and content only; type and route are protected just by the
// snapshot hash, which takes in the whole entry.
Json documentOf(const char *type, const QString &title, const char *version, const char *route,
                const QString &content) {
  const QString versionText = QString::fromLatin1(version);
  return Json{
      {"type", type},
      {"title", json::str(title)},
      {"version", version},
      {"route", route},
      {"contentHash", json::str(AgreementConsentPayload::buildDocumentContentHash(content, title, versionText))},
  };
}

// Document and snapshot hashes both come through here, which keeps their format the same.
QString sha256Text(const QByteArray &utf8) { return QStringLiteral("sha256:") + crypto::sha256Hex(utf8); }

}  // namespace

// Members are initialised in the order the class declares them, and the snapshot hash reads
// m_documents, so m_documents must stay declared before m_snapshotHash. The microsecond part is
// clamped, not carried over: 1500 becomes 999 and -3 becomes 0.
AgreementConsentPayload::AgreementConsentPayload(const QDateTime &acceptedAt, QString deviceId,
                                                 int acceptedAtMicrosecond)
    : m_acceptedAt(acceptedAt),
      m_acceptedAtMicrosecond(qBound(0, acceptedAtMicrosecond, 999)),
      m_deviceId(std::move(deviceId)),
      m_documents(buildAgreementDocuments()),
      m_snapshotHash(buildAgreementSnapshotHash(m_documents)) {}

AgreementConsentPayload AgreementConsentPayload::current() {
  // One clock reading supplies both parts; two readings could fall in different milliseconds and
  // give a time that never was. For example, 1234567 microseconds split into 1234 ms and a
  // remainder of 567.
  const auto sinceEpoch =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(sinceEpoch / 1000, Qt::LocalTime);
  return AgreementConsentPayload(now, deviceLabel(), static_cast<int>(sinceEpoch % 1000));
}

QString AgreementConsentPayload::deviceLabel() { return BuildConfig::clientKind(); }

QString AgreementConsentPayload::acceptedAtText() const {
  QString text = time::toIsoLocal(m_acceptedAt);
  // The padding keeps the digits in their places: 7 after ".120" must give ".120007", as a bare
  // "7" would read as ".1207".
  if (m_acceptedAtMicrosecond != 0) text += QStringLiteral("%1").arg(m_acceptedAtMicrosecond, 3, 10, QLatin1Char('0'));
  return text;
}

// snapshotHash and contentHash deliberately carry the same value here, as do their counterparts in
// toRequestFields.
Json AgreementConsentPayload::toJson() const {
  return Json{
      {"accepted", true},
      {"schemaVersion", kSchemaVersion},
      {"snapshotId", kSnapshotId},
      {"snapshotHash", json::str(m_snapshotHash)},
      {"privacyAgreementVersion", kPrivacyAgreementVersion},
      {"dataAgreementVersion", kDataAgreementVersion},
      {"acceptedAt", json::str(acceptedAtText())},
      {"platform", kPlatform},
      {"deviceId", json::str(m_deviceId)},
      {"contentHash", json::str(m_snapshotHash)},
      {"documents", m_documents},
  };
}

// Repeats the data of toJson under prefixed names and also nests that object under "agreement", so
// a field added to one form must be added to the other to keep them in step.
Json AgreementConsentPayload::toRequestFields() const {
  return Json{
      {"agreementAccepted", true},
      {"agreementPayloadSchemaVersion", kSchemaVersion},
      {"agreementSnapshotId", kSnapshotId},
      {"agreementSnapshotHash", json::str(m_snapshotHash)},
      {"privacyAgreementVersion", kPrivacyAgreementVersion},
      {"dataAgreementVersion", kDataAgreementVersion},
      {"agreementAcceptedAt", json::str(acceptedAtText())},
      {"agreementPlatform", kPlatform},
      {"agreementDeviceId", json::str(m_deviceId)},
      {"agreementContentHash", json::str(m_snapshotHash)},
      {"agreementDocuments", m_documents},
      {"agreement", toJson()},
  };
}

// The order of the entries is part of the snapshot hash, because sorting reorders object keys but
// not lists; swapping the two would give a different hash.
Json AgreementConsentPayload::buildAgreementDocuments() {
  return Json::array({
      documentOf("privacy", QStringLiteral("VELTRO 隐私协议"), kPrivacyAgreementVersion, "app://agreement/privacy",
                 privacyAgreementText()),
      documentOf("data", QStringLiteral("VELTRO 数据协议"), kDataAgreementVersion, "app://agreement/data",
                 dataAgreementText()),
  });
}

// Sorting the keys first makes the digest independent of the order in which members were inserted.
// Time, device and platform are left out, so acceptances of the same documents share one hash.
QString AgreementConsentPayload::buildAgreementSnapshotHash(const Json &documents) {
  const Json snapshot{{"schemaVersion", kSchemaVersion}, {"snapshotId", kSnapshotId}, {"documents", documents}};
  return sha256Text(json::dumpCompact(_sortForCanonicalJson(snapshot)));
}

// The order and the line feeds are part of the hashed bytes: title "T", version "v1" and content
// "body" are hashed as the UTF-8 text "T\nv1\nbody".
QString AgreementConsentPayload::buildDocumentContentHash(const QString &content, const QString &title,
                                                          const QString &version) {
  return sha256Text((title + u'\n' + version + u'\n' + content).toUtf8());
}

Json AgreementConsentPayload::_sortForCanonicalJson(const Json &value) { return json::canonicalSorted(value); }

// No length is passed, so fromUtf16 reads up to the terminating zero that the literal supplies.
QString AgreementConsentPayload::privacyAgreementText() { return QString::fromUtf16(kPrivacyText); }

QString AgreementConsentPayload::dataAgreementText() { return QString::fromUtf16(kDataText); }

}  // namespace veltro::account
