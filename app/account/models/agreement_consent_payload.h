#pragma once
// The user agreements accepted in the sign-in dialog (privacy and data agreement), with the hashes of
// their texts, that the sign-in, code and recovery requests carry. An immutable value: the dialog
// makes a fresh one for each request.

#include "foundation/json/json.h"

#include <QDateTime>
#include <QString>

namespace veltro::account {

class AgreementConsentPayload {
 public:
  static constexpr int kSchemaVersion = 1;
  static constexpr char kSnapshotId[] = "app-agreements-2026-04-25";
  static constexpr char kPrivacyAgreementVersion[] = "privacy-2026-04-25";
  static constexpr char kDataAgreementVersion[] = "data-2026-04-25";
  static constexpr char kPlatform[] = "windows";

  // `acceptedAt` is local wall time; `acceptedAtMicrosecond` (0..999) carries the microseconds that
  // QDateTime cannot hold.
  AgreementConsentPayload(const QDateTime &acceptedAt, QString deviceId, int acceptedAtMicrosecond = 0);
  // The consent made now on this machine, with the client's fixed device label.
  [[nodiscard]] static AgreementConsentPayload current();
  // The fixed device label of this client: the client kind token, which names client and platform.
  [[nodiscard]] static QString deviceLabel();

  [[nodiscard]] int schemaVersion() const { return kSchemaVersion; }
  [[nodiscard]] QString snapshotId() const { return QString::fromLatin1(kSnapshotId); }
  [[nodiscard]] const QString &snapshotHash() const { return m_snapshotHash; }
  [[nodiscard]] QString privacyAgreementVersion() const { return QString::fromLatin1(kPrivacyAgreementVersion); }
  [[nodiscard]] QString dataAgreementVersion() const { return QString::fromLatin1(kDataAgreementVersion); }
  [[nodiscard]] const QDateTime &acceptedAt() const { return m_acceptedAt; }
  [[nodiscard]] QString platform() const { return QString::fromLatin1(kPlatform); }
  [[nodiscard]] const QString &deviceId() const { return m_deviceId; }
  [[nodiscard]] const QString &contentHash() const { return m_snapshotHash; }
  [[nodiscard]] const Json &documents() const { return m_documents; }

  // "2026-04-25T09:30:05.120", then three more digits when the microseconds are not zero; no zone.
  [[nodiscard]] QString acceptedAtText() const;

  [[nodiscard]] Json toJson() const;
  // The "agreement..." fields of a sign-in request body, in order.
  [[nodiscard]] Json toRequestFields() const;

  // The privacy and data agreement documents (type, title, version, route, contentHash), in order.
  [[nodiscard]] static Json buildAgreementDocuments();
  // "sha256:" and the digest of the canonical JSON text of {schemaVersion, snapshotId, documents}.
  [[nodiscard]] static QString buildAgreementSnapshotHash(const Json &documents);
  // "sha256:" and the digest of title, "\n", version, "\n", content.
  [[nodiscard]] static QString buildDocumentContentHash(const QString &content, const QString &title,
                                                        const QString &version);
  // Every object with its keys in ascending UTF-16 order, recursively; lists keep their order.
  [[nodiscard]] static Json _sortForCanonicalJson(const Json &value);

  // The agreement texts the client ships (also shown by the agreement views).
  [[nodiscard]] static QString privacyAgreementText();
  [[nodiscard]] static QString dataAgreementText();

 private:
  QDateTime m_acceptedAt;
  int m_acceptedAtMicrosecond = 0;
  QString m_deviceId;
  Json m_documents;
  QString m_snapshotHash;
};

}  // namespace veltro::account
