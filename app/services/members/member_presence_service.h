#pragma once
// Member presence, as far as the composition root binds it: one service for the application, bound
// to an organization member context and its token while the session is usable.
//
// Placeholder: the members subsystem replaces it with the full service (heartbeat every 30 s in the
// foreground, leave on unbind, known presences).

#include <QObject>
#include <QString>
#include <optional>

namespace veltro::members {

class MemberPresenceService : public QObject {
  Q_OBJECT

 public:
  explicit MemberPresenceService(QObject *parent = nullptr);

  // Only "org_member:<n>" (n a positive whole number without a leading zero) with a non-empty token
  // binds; anything else unbinds. The same binding again does nothing.
  void bind(const std::optional<QString> &contextId, const std::optional<QString> &token);
  void dispose() { m_disposed = true; }

  [[nodiscard]] const std::optional<QString> &boundContextId() const { return m_contextId; }
  [[nodiscard]] const std::optional<QString> &boundToken() const { return m_token; }
  [[nodiscard]] int bindingChangeCount() const { return m_changes; }

  [[nodiscard]] static bool isMemberContextId(const QString &contextId);

 Q_SIGNALS:
  void bindingChanged();

 private:
  std::optional<QString> m_contextId;
  std::optional<QString> m_token;
  int m_changes = 0;
  bool m_disposed = false;
};

}  // namespace veltro::members
