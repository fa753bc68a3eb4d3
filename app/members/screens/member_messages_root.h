#pragma once
// The conversation area of the conversations tab: the member chat page and the AI dialogue area
// side by side, one shown at a time. The messages controller's intelligent Q&A flag stands for the
// dialogue area; the root keeps the controller told whether the chat is on screen, and switches to
// the member chat by itself when a member conversation is opened.

#include "members/screens/member_messages_screen.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QStackedLayout;

namespace veltro::kit {
class SectionLifecycle;
}

namespace veltro::members {

class MemberMessagesRoot : public QWidget {
  Q_OBJECT
 public:
  // The root takes the dialogue area.
  MemberMessagesRoot(MemberMessagesScreenInputs inputs, QString currentUserId, QWidget *dialogueArea,
                     QWidget *parent = nullptr);
  ~MemberMessagesRoot() override;

  [[nodiscard]] int category() const { return m_category; }
  [[nodiscard]] MemberMessagesScreen *messagesScreen() const { return m_screen; }
  [[nodiscard]] QWidget *dialogueArea() const { return m_dialogue; }
  void selectCategory(int index);

 private:
  void _syncVisibility();
  void _conversationChanged();
  void _receiverChanged(bool visible);

  QPointer<MemberMessagesController> m_controller;
  QString m_currentUserId;
  MemberMessagesScreen *m_screen = nullptr;
  QPointer<QWidget> m_dialogue;
  QStackedLayout *m_stack = nullptr;
  kit::SectionLifecycle *m_lifecycle = nullptr;
  int m_category = 1;
  std::optional<qint64> m_lastConversation;
  int m_lastOpenCount = 0;
};

// The preview of a chat attachment (an unavailable one fails with "附件原件已失效", 410), and its
// download ("附件未保存" when nothing was saved).
QCoro::Task<> previewMemberAttachment(QPointer<QWidget> from, MemberMessageAttachment attachment,
                                      MemberConversation conversation, MemberMessage message,
                                      QPointer<MemberMessagesController> controller, MemberScreenServices services);
QCoro::Task<> downloadMemberAttachment(MemberMessageAttachment attachment, MemberConversation conversation,
                                       MemberMessage message, QPointer<MemberMessagesController> controller);

}  // namespace veltro::members
