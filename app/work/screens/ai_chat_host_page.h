#pragma once
// The page of "AI 问答" until the conversations page arrives (objectName "ai_chat_host_page"): the
// chat's session history (ChatHistoryArchiveList, fed through the sidebar-history controller) beside
// the chat screen. From 1000 pixels on the history stands beside the chat; on narrower windows the
// chat's navigation button shows the history in its place, and choosing a session returns to the
// chat.
//
// It lives in `work` because the history list is a widget of this area and the chat screen one of
// `chat`, which `work` may use; `chat` may not use `work`. The conversations page takes this page's
// place and keeps the same wiring.

#include "chat/controllers/ai_chat_controllers.h"
#include "chat/controllers/ai_chat_file_pickers.h"
#include "chat/screens/ai_chat_screen.h"
#include "members/screens/member_screen_services.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QStackedWidget;

namespace veltro {
class AppContext;
}

namespace veltro::work {

class ChatHistoryArchiveList;

class AiChatHostPage : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWideWidth = 1000;

  AiChatHostPage(std::unique_ptr<chat::AiChatScreenState> state, account::AuthProvider &auth, async::Clock &clock,
                 chat::AiChatScreenOptions options = {}, QWidget *parent = nullptr);
  ~AiChatHostPage() override;

  [[nodiscard]] chat::AiChatScreen *screen() const { return m_screen; }
  [[nodiscard]] ChatHistoryArchiveList *history() const { return m_history; }
  [[nodiscard]] chat::AiChatSidebarHistoryController &sidebar() const { return *m_sidebar; }
  [[nodiscard]] chat::AiChatPendingSendController &pendingSend() const { return *m_pendingSend; }
  [[nodiscard]] bool showsHistoryAlone() const;

  // The chat's navigation callback: prepares the session list, then shows it.
  void openNavigation();
  void showChat();

 protected:
  void resizeEvent(QResizeEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;

 private:
  void feedHistory();
  void arrange();
  // True while the page stands on a navigator above another page.
  [[nodiscard]] bool canLeave() const;
  void leavePage();

  std::unique_ptr<chat::AiChatScreenState> m_state;
  chat::AiChatPendingSendController *m_pendingSend = nullptr;
  chat::AiChatSidebarHistoryController *m_sidebar = nullptr;
  chat::AiChatScreen *m_screen = nullptr;
  ChatHistoryArchiveList *m_history = nullptr;
  QWidget *m_historyPane = nullptr;
  bool m_historyAlone = false;
};

// The chat's cloud pick through the cloud file picker sheet, shown over the anchor's page (the chat
// page once it exists; nothing is picked without one).
class AiChatCloudPickerSheet final : public chat::AiChatCloudFilePicker {
 public:
  explicit AiChatCloudPickerSheet(AppContext &context) : m_context(&context) {}
  void setAnchor(QWidget *anchor) { m_anchor = anchor; }
  QCoro::Task<std::optional<QList<files::FileSpaceAttachmentSelection>>> pickFiles(chat::AiChatCloudPickRequest request) override;

 private:
  AppContext *m_context;
  QPointer<QWidget> m_anchor;
};

// The member chat's "云盘" and "环保档案": the same picker sheet over `from`, opened on the asked
// space with the request's extensions, attached ids and limit; the ticked files as draft rows, none
// when dismissed.
QCoro::Task<std::optional<QList<members::MemberDraftFile>>> pickMemberCloudFiles(QPointer<QWidget> from, AppContext &context,
                                                                                members::MemberCloudPickRequest request);

// Opens the page with its engine on the navigator of `from` (else the root navigator) and starts
// the chat; false when there is no navigator.
bool openAiChatPage(AppContext &context, QWidget *from, std::unique_ptr<chat::AiChatScreenState> state);

// The page kEmbeddedAiChatPage of the conversations page's AI pane: the chat screen owning `state`,
// following the given pending-send queue (sessions opened from the sidebar) and feeding the given
// sidebar history, its navigation button running the given openNavigation. Started at once, so the
// sidebar lists the sessions before the page is shown. Null without both controllers.
[[nodiscard]] QWidget *makeEmbeddedAiChatPage(AppContext &context, QWidget *parent, const QVariant &arguments,
                                              std::unique_ptr<chat::AiChatScreenState> state);

}  // namespace veltro::work
