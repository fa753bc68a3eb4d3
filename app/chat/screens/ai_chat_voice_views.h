#pragma once
// The views of the chat's voice conversation, shown only where a voice service exists (this desktop
// program has none, so they appear in tests with a fake bridge only): the full-screen voice mode
// ("ai_voice_full_screen") with its control panel, the circular press-to-talk button
// ("ai_voice_press_to_talk"), the composer's press-to-talk bar ("ai_chat_press_to_talk_bar") and the
// welcome block of an empty conversation ("veltro_chat_welcome"). Every press surface hands its
// pointer's down, move, up and cancel to the engine (the mouse is pointer 0).

#include <QPointer>
#include <QWidget>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace veltro::account {
class AuthProvider;
}

namespace veltro::chat {

class AiChatScreenState;
class AiChatMessageListView;
class AiChatRoundButton;

// Forwards the mouse of a widget to the engine's press-to-talk handlers.
class AiChatPressSurface : public QWidget {
  Q_OBJECT
 public:
  AiChatPressSurface(AiChatScreenState &state, QWidget *parent = nullptr);

 protected:
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void hideEvent(QHideEvent *event) override;

  QPointer<AiChatScreenState> m_state;
  bool m_pressed = false;
};

class AiChatPressToTalkButton : public AiChatPressSurface {
  Q_OBJECT
 public:
  explicit AiChatPressToTalkButton(AiChatScreenState &state, QWidget *parent = nullptr);
  void refresh();
  [[nodiscard]] QSize sizeHint() const override { return {88, 88}; }

 protected:
  void paintEvent(QPaintEvent *event) override;
};

class AiChatPressToTalkBar : public AiChatPressSurface {
  Q_OBJECT
 public:
  explicit AiChatPressToTalkBar(AiChatScreenState &state, QWidget *parent = nullptr);
  void refresh();
  [[nodiscard]] QString label() const;
  [[nodiscard]] QSize sizeHint() const override { return {240, 44}; }

 protected:
  void paintEvent(QPaintEvent *event) override;
};

// "今天想完成什么？" (or "想查找什么环保资料？") under the brand; compact below 520 pixels.
class VeltroChatWelcome : public QWidget {
  Q_OBJECT
 public:
  explicit VeltroChatWelcome(bool isExternalAuthorization, QWidget *parent = nullptr);
  [[nodiscard]] bool isCompact() const { return m_compact; }

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  void apply();
  QLabel *m_title = nullptr;
  QWidget *m_brand = nullptr;
  bool m_compact = false;
};

class AiChatVoiceView : public QWidget {
  Q_OBJECT
 public:
  AiChatVoiceView(AiChatScreenState &state, account::AuthProvider &auth, QWidget *parent = nullptr);
  // Where the pending action area goes while the view is shown.
  [[nodiscard]] QVBoxLayout *pendingSlot() const { return m_pendingSlot; }
  // The conversation's list, lent by the page while the view is shown (nullptr gives it back).
  void setList(AiChatMessageListView *list);
  void refresh();

 private:
  QPointer<AiChatScreenState> m_state;
  account::AuthProvider *m_auth;
  AiChatMessageListView *m_list = nullptr;
  QStackedWidget *m_conversation = nullptr;
  AiChatRoundButton *m_close = nullptr;
  QLabel *m_subtitle = nullptr;
  AiChatRoundButton *m_tasks = nullptr;
  QLabel *m_badge = nullptr;
  QWidget *m_attachments = nullptr;
  QLabel *m_attachmentText = nullptr;
  QWidget *m_welcome = nullptr;
  QVBoxLayout *m_pendingSlot = nullptr;
  QLabel *m_partial = nullptr;
  QLabel *m_status = nullptr;
  AiChatRoundButton *m_keyboard = nullptr;
  AiChatRoundButton *m_image = nullptr;
  AiChatRoundButton *m_file = nullptr;
  AiChatRoundButton *m_stop = nullptr;
  AiChatPressToTalkButton *m_press = nullptr;
  QLabel *m_hint = nullptr;
};

}  // namespace veltro::chat
