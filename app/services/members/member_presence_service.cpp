#include "services/members/member_presence_service.h"

#include <QRegularExpression>

namespace veltro::members {

MemberPresenceService::MemberPresenceService(QObject *parent) : QObject(parent) {}

bool MemberPresenceService::isMemberContextId(const QString &contextId) {
  static const QRegularExpression pattern(QStringLiteral("^org_member:[1-9][0-9]*\\z"));
  return pattern.match(contextId).hasMatch();
}

void MemberPresenceService::bind(const std::optional<QString> &contextId, const std::optional<QString> &token) {
  if (m_disposed) return;
  std::optional<QString> nextContext;
  std::optional<QString> nextToken;
  if (contextId && token && !token->isEmpty() && isMemberContextId(*contextId)) {
    nextContext = contextId;
    nextToken = token;
  }
  if (nextContext == m_contextId && nextToken == m_token) return;
  // The full service stops the heartbeat, clears the known presences, sends a leave for the
  // previous binding and a heartbeat for the new one here.
  m_contextId = nextContext;
  m_token = nextToken;
  ++m_changes;
  Q_EMIT bindingChanged();
}

}  // namespace veltro::members
