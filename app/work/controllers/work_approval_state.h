#pragma once
// The work session screen's approvals, owned by its state: the permission requests waiting for the
// user, the session's permission mode (ask each time, or full access after the risk question), and
// the agent's questions in dialogue mode with their answers and rejections.

#include "foundation/json/json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace veltro::work {

class WorkSessionScreenState;

class WorkApprovalState {
 public:
  explicit WorkApprovalState(WorkSessionScreenState &state) : m_state(state) {}
  WorkApprovalState(const WorkApprovalState &) = delete;
  WorkApprovalState &operator=(const WorkApprovalState &) = delete;

  [[nodiscard]] const QList<Json> &permissions() const { return m_permissions; }
  [[nodiscard]] const QList<Json> &questions() const { return m_questions; }
  [[nodiscard]] const QString &permissionMode() const { return m_permissionMode; }
  [[nodiscard]] bool permissionModeChosen() const { return m_permissionModeChosen; }
  [[nodiscard]] bool permissionModeKnown() const { return m_permissionModeKnown; }
  [[nodiscard]] QString permissionModeTooltip() const;
  [[nodiscard]] bool permissionModeSelectorEnabled() const;
  [[nodiscard]] bool _answeringQuestion() const;

  QCoro::Task<> _replyPermission(QString permissionId, QString reply);
  QCoro::Task<> _changePermissionMode(QString mode);
  QCoro::Task<> _replyDialogueQuestion(QString groupId, QList<QStringList> answers);
  QCoro::Task<> rejectDialogueQuestion(QString groupId);

 private:
  friend class WorkSessionScreenState;
  friend class WorkComposerState;

  QCoro::Task<> _replyQuestionNow(QString groupId, QList<QStringList> answers);

  WorkSessionScreenState &m_state;
  QList<Json> m_permissions;
  QList<Json> m_questions;
  QString m_permissionMode = QStringLiteral("ask");
  bool m_permissionModeChosen = false;
  bool m_permissionModeKnown = true;
};

}  // namespace veltro::work
