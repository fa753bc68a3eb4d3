#pragma once
// The notifiers through which other pages reach the embedded AI chat: the mirror of its session
// list (AiChatSidebarHistoryController) and the queue of a prompt or session to open
// (AiChatPendingSendController). The conversations page owns both and hands them to the chat.

#include "chat/models/ai_chat_session.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::chat {

// What the sidebar asks of the chat it is attached to.
class AiChatSidebarHistoryHost {
 public:
  virtual ~AiChatSidebarHistoryHost() = default;
  virtual void prepareSidebarHistory() = 0;
  virtual void refreshSidebarHistory() = 0;
  virtual void toggleSidebarArchived() = 0;
  // Nothing on success, else the failure text.
  virtual QCoro::Task<std::optional<QString>> setSidebarSessionArchived(QString sessionId, bool archived) = 0;
};

class AiChatSidebarHistoryController : public QObject {
  Q_OBJECT
 public:
  explicit AiChatSidebarHistoryController(QObject *parent = nullptr) : QObject(parent) {}

  [[nodiscard]] bool archived() const { return m_archived; }
  [[nodiscard]] const QString &currentSessionId() const { return m_currentSessionId; }
  [[nodiscard]] AiChatSidebarHistoryPhase phase() const { return m_phase; }
  [[nodiscard]] const QList<AiChatSidebarSession> &sessions() const { return m_sessions; }

  // The chat attaches itself while it is shown (nullptr detaches).
  void attach(AiChatSidebarHistoryHost *host) { m_host = host; }
  [[nodiscard]] bool isAttached() const { return m_host != nullptr; }
  // Called by the chat: notifies only when something changed, and never after dispose().
  void publish(AiChatSidebarHistoryPhase phase, bool archived, const QString &currentSessionId,
               const QList<AiChatSidebarSession> &sessions);

  void prepare();
  void refresh();
  void toggleArchived();
  QCoro::Task<std::optional<QString>> setArchived(QString sessionId, bool archived);
  void dispose();

 Q_SIGNALS:
  void changed();

 private:
  AiChatSidebarHistoryHost *m_host = nullptr;
  bool m_disposed = false;
  bool m_archived = false;
  QString m_currentSessionId;
  AiChatSidebarHistoryPhase m_phase = AiChatSidebarHistoryPhase::idle;
  QList<AiChatSidebarSession> m_sessions;
};

class AiChatPendingSendController : public QObject {
  Q_OBJECT
 public:
  struct PendingPrompt {
    QString text;
    QString capabilityId;
  };
  struct OpenRequest {
    QString sessionId;
    int counter = 0;
  };

  explicit AiChatPendingSendController(QObject *parent = nullptr) : QObject(parent) {}

  [[nodiscard]] const std::optional<PendingPrompt> &pendingPrompt() const { return m_pendingPrompt; }
  [[nodiscard]] int openRequestCounter() const { return m_openRequestCounter; }
  [[nodiscard]] const std::optional<OpenRequest> &openRequest() const { return m_openRequest; }

  // Queues a prompt for the chat to send once it can (a blank one is ignored).
  void queuePrompt(const QString &text, const QString &capabilityId = {});
  // Replaces the queued prompt's text, keeping its capability; nothing without a queued prompt.
  void replacePendingText(const QString &text);
  // The queued prompt, which leaves the queue.
  std::optional<PendingPrompt> takePendingPrompt();
  // Asks the chat to open a session (a blank id is ignored).
  void openSession(const QString &sessionId);
  void dispose() { m_disposed = true; }

 Q_SIGNALS:
  void changed();

 private:
  std::optional<PendingPrompt> m_pendingPrompt;
  int m_openRequestCounter = 0;
  std::optional<OpenRequest> m_openRequest;
  bool m_disposed = false;
};

}  // namespace veltro::chat
