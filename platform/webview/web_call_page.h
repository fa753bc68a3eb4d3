#pragma once
// The page that carries the sound and picture of one member call: the engine's capture and peer
// connection, and the two video views (the other side filling the page, the own preview in a corner).
// It runs on an in-memory profile of its own, its files come from the "veltro-call" scheme (a secure
// origin, which capture needs) and every other address is refused; only that origin is granted the
// microphone and the camera. Operations go to the page's script through a web channel and come back
// with their result or the script's error ({"name", "message"}) as JSON texts.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <vector>

class QWebEngineProfile;
class QWebEnginePage;
class QWebEngineView;
class QWebChannel;
class QWidget;

namespace veltro::platform {

class WebCallBridge;

class WebCallPage : public QObject {
  Q_OBJECT

 public:
  enum class State { Starting, Ready, Failed };
  using Reply = std::function<void(bool ok, const QString &resultJson)>;

  explicit WebCallPage(QObject *parent = nullptr);
  ~WebCallPage() override;

  [[nodiscard]] State state() const { return m_state; }

  // Runs `method` of the page's script with `argumentsJson` (an object). Every call is answered
  // once: with the page failed or gone, `done` gets false and {"name": "PageUnavailable"}.
  void call(const QString &method, const QString &argumentsJson, Reply done);

  // The view that shows the page (made on first use, without a parent). The caller places it; when
  // it is deleted with its parent the page goes on (sound keeps playing) and a later call makes a
  // new one.
  [[nodiscard]] QWidget *view();

 Q_SIGNALS:
  void stateChanged(veltro::platform::WebCallPage::State state);
  // An event of the page's stack: "candidate", "state", "track".
  void eventArrived(const QString &name, const QString &valueJson);

 private:
  void release();
  void setState(State state);
  void answerAll();

  QWebEngineProfile *m_profile = nullptr;
  QWebEnginePage *m_page = nullptr;
  QWebChannel *m_channel = nullptr;
  WebCallBridge *m_bridge = nullptr;
  QPointer<QWebEngineView> m_view;
  State m_state = State::Starting;
  int m_nextId = 1;
  std::map<int, Reply> m_waiting;
  struct Queued {
    int id;
    QString method;
    QString arguments;
  };
  std::vector<Queued> m_queued;  // until the page is ready
  friend class WebCallBridge;
};

}  // namespace veltro::platform
