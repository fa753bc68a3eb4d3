#pragma once
// The download transfer service, as far as the composition root binds it to the signed-in account:
// one service for the application, switched to the phone number, identity context and token of the
// current session.
//
// Placeholder: the file data layer replaces it with the full service (queue, resume, persistence).

#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::files {

class DownloadTransferService : public QObject {
  Q_OBJECT

 public:
  static constexpr char16_t kSessionChangedText[] = u"下载身份已变更";

  explicit DownloadTransferService(QObject *parent = nullptr);

  // Same phone and context (trimmed) with a scope set: only the token is replaced and the service
  // initialises again. Otherwise every download of the previous session is cancelled
  // ("session_changed") and the service switches to the new phone and context.
  [[nodiscard]] QCoro::Task<> updateSession(QString phone, QString contextId, QString token);

  [[nodiscard]] const QString &phone() const { return m_phone; }
  [[nodiscard]] const QString &contextId() const { return m_contextId; }
  [[nodiscard]] const QString &token() const { return m_token; }
  // SHA-256 of phone, NUL and context id; none when either is empty.
  [[nodiscard]] const std::optional<QString> &storageScope() const { return m_scope; }
  [[nodiscard]] int initializeCount() const { return m_initializeCount; }
  [[nodiscard]] int sessionSwitchCount() const { return m_switchCount; }

  [[nodiscard]] static std::optional<QString> storageScopeFor(const QString &phone, const QString &contextId);

 Q_SIGNALS:
  void sessionChanged();

 private:
  QString m_phone;
  QString m_contextId;
  QString m_token;
  std::optional<QString> m_scope;
  int m_initializeCount = 0;
  int m_switchCount = 0;
};

}  // namespace veltro::files
