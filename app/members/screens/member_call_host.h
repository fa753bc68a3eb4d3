#pragma once
// Puts incoming member calls in front of the user on any page: it shows its child (the page area)
// and, while a call rings for this user and the controller is idle and the window is in front, an
// invitation card over it at the top with the ringtone. It tells the server once that the card is on
// screen, and rejects or hands an accepted call to the shell (which opens the chat and the call page).

#include "members/controllers/member_call_controller.h"
#include "members/controllers/member_call_ringtone.h"
#include "foundation/async/guard.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QFrame;

namespace veltro::kit {
class Button;
}

namespace veltro::members {

class MemberCallHost : public QWidget {
  Q_OBJECT
 public:
  using AcceptAction = std::function<QCoro::Task<>(MemberCall call)>;
  using CallerName = std::function<std::optional<QString>(const MemberCall &call)>;

  static inline const QString kAcceptFailure = QStringLiteral("无法打开此成员的聊天，请检查登录和组织身份");
  static inline const QString kRingFailure = QStringLiteral("无法播放来电铃声，请检查浏览器或系统声音设置");

  // The host takes the child.
  MemberCallHost(MemberCallController *controller, QWidget *child, AcceptAction accept, CallerName callerName,
                 MemberCallRingtone::PlayerFactory players, QWidget *parent = nullptr);
  ~MemberCallHost() override;

  void setController(MemberCallController *controller);
  [[nodiscard]] MemberCallController *controller() const { return m_controller; }
  [[nodiscard]] QWidget *child() const { return m_child; }
  [[nodiscard]] bool cardShown() const;
  [[nodiscard]] bool busy() const { return m_busy; }
  [[nodiscard]] bool resumed() const { return m_resumed; }
  [[nodiscard]] const std::optional<QString> &ringingCallId() const { return m_ringingCallId; }
  [[nodiscard]] bool ringtoneFailed() const { return m_ringtoneFailed; }
  [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
  // Whether the host's box is laid out, shown and not fully transparent up to the window.
  [[nodiscard]] bool uiVisible() const;
  // The lifecycle as the window reports it (true only for resumed).
  void setResumed(bool resumed);

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  void _rebuild();
  void _syncRingtone();
  void _buildCard();
  void _placeCard();
  void _scheduleAcknowledgement();
  QCoro::Task<> _handle(std::function<QCoro::Task<>()> action, bool accept);
  QCoro::Task<> _playSound();
  QCoro::Task<> _restartRingtone(QString callId);

  QPointer<MemberCallController> m_controller;
  QWidget *m_child = nullptr;
  AcceptAction m_accept;
  CallerName m_callerName;
  std::unique_ptr<MemberCallRingtone> m_ringtone;
  bool m_busy = false;
  std::optional<QString> m_error;
  std::optional<QString> m_ringingCallId;
  bool m_ringtoneFailed = false;
  bool m_resumed = true;
  std::optional<QString> m_cardCallId;
  QMetaObject::Connection m_controllerConnection;

  QFrame *m_card = nullptr;
  QLabel *m_caller = nullptr;
  QLabel *m_kind = nullptr;
  QLabel *m_kindIcon = nullptr;
  QLabel *m_errorLabel = nullptr;
  kit::Button *m_playButton = nullptr;
  kit::Button *m_rejectButton = nullptr;
  kit::Button *m_acceptButton = nullptr;

  async::Generation m_life;  // last
};

}  // namespace veltro::members
