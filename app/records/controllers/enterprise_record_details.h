#pragma once
// The record's details beside its form fields, owned by the record state: the run, the free text
// (kept under its note key), the proxy reason and the occurred-at time. Typing in any of them
// saves the draft through the state's draft loop.

#include <QDateTime>
#include <QString>

namespace veltro::records {

class EnterpriseRecordScreenState;

class EnterpriseRecordDetails {
 public:
  explicit EnterpriseRecordDetails(EnterpriseRecordScreenState &state) : m_state(state) {}
  EnterpriseRecordDetails(const EnterpriseRecordDetails &) = delete;
  EnterpriseRecordDetails &operator=(const EnterpriseRecordDetails &) = delete;

  [[nodiscard]] const QString &noteKey() const { return m_noteKey; }
  [[nodiscard]] const QString &runId() const { return m_runId; }
  [[nodiscard]] const QString &freeText() const { return m_freeText; }
  [[nodiscard]] const QString &proxyReason() const { return m_proxyReason; }
  [[nodiscard]] const QDateTime &occurredAt() const { return m_occurredAt; }
  [[nodiscard]] const QDateTime &createdAt() const { return m_createdAt; }
  [[nodiscard]] bool noteShown() const { return m_noteShown; }
  void setRunId(const QString &text);
  void setFreeText(const QString &text);
  void setProxyReason(const QString &text);
  void setOccurredAt(const QDateTime &local);
  void showNote();

 private:
  friend class EnterpriseRecordScreenState;
  friend class EnterpriseRecordDrafts;
  friend class EnterpriseRecordAutomaticLink;

  EnterpriseRecordScreenState &m_state;
  QString m_noteKey = QStringLiteral("note");
  QString m_runId;
  QString m_freeText;
  QString m_proxyReason;
  QDateTime m_occurredAt;
  QDateTime m_createdAt;
  bool m_noteShown = false;
};

}  // namespace veltro::records
