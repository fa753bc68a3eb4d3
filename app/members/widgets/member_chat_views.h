#pragma once
// The title row of the open member conversation and the tiles above the composer. Both hold no logic
// beyond choosing what to show; every action is a signal the page acts on.

#include "members/models/member_message_models.h"

#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;

namespace veltro::kit {
class CheckBox;
}

namespace veltro::members {

class MemberAvatar;

class MemberChatHeader : public QWidget {
  Q_OBJECT
 public:
  explicit MemberChatHeader(QWidget *parent = nullptr);

  void setConversation(const MemberConversation &conversation);
  void setRefreshEnabled(bool enabled);
  // The view after the refresh button (the page's AI menu); the header takes it. Null removes it.
  void setTrailing(QWidget *trailing);
  [[nodiscard]] QString title() const;
  [[nodiscard]] QToolButton *refreshButton() const { return m_refresh; }

 Q_SIGNALS:
  void refreshRequested();

 private:
  MemberAvatar *m_avatar = nullptr;
  QLabel *m_title = nullptr;
  QToolButton *m_refresh = nullptr;
  QWidget *m_trailing = nullptr;
};

// What the actions panel shows: each action is offered when its flag is set.
struct MemberChatActionsState {
  bool readOnce = false;
  bool readOnceChangeable = false;
  std::optional<QString> readOnceReason;
  bool canChooseFile = false;
  bool canVoiceCall = false;
  bool canVideoCall = false;
  friend bool operator==(const MemberChatActionsState &, const MemberChatActionsState &) = default;
};

class MemberChatActionsPanel : public QWidget {
  Q_OBJECT
 public:
  explicit MemberChatActionsPanel(QWidget *parent = nullptr);

  void setState(const MemberChatActionsState &state);
  [[nodiscard]] const MemberChatActionsState &state() const { return m_state; }
  // 4 tiles a row from 600 wide, else 2.
  [[nodiscard]] static int columnsFor(int width) { return width >= 600 ? 4 : 2; }
  [[nodiscard]] int columns() const { return columnsFor(width()); }
  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 Q_SIGNALS:
  void chooseFile();
  void readOnceChanged(bool readOnce);
  void voiceCall();
  void videoCall();

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  void layoutTiles();

  MemberChatActionsState m_state;
  QList<QWidget *> m_tiles;
  QToolButton *m_file = nullptr;
  QLabel *m_fileDisabled = nullptr;
  QWidget *m_readOnceTile = nullptr;
  kit::CheckBox *m_switch = nullptr;
  QLabel *m_reason = nullptr;
  QToolButton *m_voice = nullptr;
  QLabel *m_voiceDisabled = nullptr;
  QToolButton *m_video = nullptr;
  QLabel *m_videoDisabled = nullptr;
};

}  // namespace veltro::members
