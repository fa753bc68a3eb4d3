#pragma once
// The full page of one member call. It drives the shell's one call controller: starts the call
// after its first frame, shows what the controller holds (status, media, controls) and closes with
// the call's result once the controller reports it. It keeps no call state of its own; a back
// request ends the call instead of closing the page.

#include "members/controllers/member_call_controller.h"
#include "foundation/async/guard.h"
#include "members/screens/member_screen_services.h"
#include "members/widgets/member_icons.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QScrollArea;

namespace veltro::kit {
class Navigator;
class FlowLayout;
}  // namespace veltro::kit

namespace veltro::members {

class MemberCallButton;

// What the page shows for the controller's present state, without widgets.
struct MemberCallScreenView {
  struct Button {
    QString key;  // "mute", "audio-output", "camera", "switch-camera", "end"
    QString label;
    MemberIcon icon = MemberIcon::Mic;
    bool active = false;
    bool danger = false;
    bool enabled = false;
  };
  QString title;
  QString peerName;
  QString status;
  std::optional<QString> errorLine;
  bool video = false;
  bool controlsEnabled = false;
  QList<Button> buttons;

  [[nodiscard]] static MemberCallScreenView of(const MemberCallController &controller);
  // The row's label for the device at `index` (counted from 0).
  [[nodiscard]] static QString audioOutputLabel(const MemberAudioOutput &output, int index);
};

class MemberCallScreen : public QWidget {
  Q_OBJECT
 public:
  using StartAction = std::function<QCoro::Task<>(MemberCallController &controller)>;

  MemberCallScreen(MemberCallController *controller, StartAction start, MemberAudioOutputLister audioOutputs,
                   QWidget *parent = nullptr);
  ~MemberCallScreen() override;

  // Pushes the page for a new call with the conversation's peer; "已有通话正在进行" at once when the
  // controller is not idle.
  static QCoro::Task<std::optional<MemberCallResult>> outgoing(kit::Navigator *navigator, MemberCallController *controller,
                                                               MemberConversation conversation, MemberCallKind kind,
                                                               MemberAudioOutputLister audioOutputs = {});
  // Pushes the page answering a ringing call for this user; "来电已不可接听" at once otherwise.
  static QCoro::Task<std::optional<MemberCallResult>> accept(kit::Navigator *navigator, MemberCallController *controller,
                                                             MemberConversation conversation, MemberCall call,
                                                             MemberAudioOutputLister audioOutputs = {});

  [[nodiscard]] bool finished() const { return m_finished; }
  [[nodiscard]] const MemberCallScreenView &view() const { return m_view; }
  // Asks to leave: ends the call; the page stays until the result arrives.
  void requestClose();
  // The quality sheet and the audio output choice (the title bar and the button run these).
  QCoro::Task<> chooseQuality();
  QCoro::Task<> chooseAudioOutput();

 protected:
  void showEvent(QShowEvent *event) override;
  // The media area follows the body's viewport, which gets its size only after the page's own
  // first resize.
  bool eventFilter(QObject *watched, QEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

 private:
  void render();
  void renderButtons();
  void placeVideoView();
  void layoutMedia();
  void onResult(const MemberCallResult &result);
  void closeWith(const MemberCallResult &result);
  void runButton(const QString &key);

  QPointer<MemberCallController> m_controller;
  StartAction m_start;
  MemberAudioOutputLister m_audioOutputs;
  bool m_finished = false;
  bool m_started = false;
  std::optional<QString> m_parkedFocus;
  MemberCallScreenView m_view;
  QTimer m_tick;

  QWidget *m_qualityButton = nullptr;
  QLabel *m_title = nullptr;
  QLabel *m_peer = nullptr;
  QLabel *m_status = nullptr;
  QWidget *m_media = nullptr;
  QLabel *m_mediaIcon = nullptr;
  QPointer<QWidget> m_videoView;
  QLabel *m_error = nullptr;
  QWidget *m_buttonRow = nullptr;
  kit::FlowLayout *m_buttonLayout = nullptr;
  QScrollArea *m_scroll = nullptr;
  QList<MemberCallButton *> m_buttons;

  async::Generation m_life;  // last
};

}  // namespace veltro::members
