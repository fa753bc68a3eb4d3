#pragma once
// The page that carries the sound and picture of one member call: the engine's capture and peer
// connection, and the two video views (the other side filling the page, the own preview in a corner).
// It runs on an in-memory profile of its own, its files come from the "veltro-call" scheme (a secure
// origin, which capture needs) and every other address is refused; only that origin is granted the
// microphone and the camera. Operations go to the page's script through a web channel and come back
// with their result or the script's error ({"name", "message"}) as JSON texts.
//
// The page lives in the web engine module (web_engine.h), which the first page loads; where the
// module cannot load, the page is Failed from the start and answers every call as unavailable.

#include "web_formula_page.h"

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace veltro::platform {

// The module's side of the page.
class WebCallPageEngine : public QObject {
  Q_OBJECT

 public:
  using Reply = std::function<void(bool ok, const QString &resultJson)>;
  using QObject::QObject;
  [[nodiscard]] virtual WebPageState state() const = 0;
  virtual void call(const QString &method, const QString &argumentsJson, Reply done) = 0;
  [[nodiscard]] virtual QWidget *view() = 0;

 Q_SIGNALS:
  void stateChanged(veltro::platform::WebPageState state);
  void eventArrived(const QString &name, const QString &valueJson);
};

class WebCallPage : public QObject {
  Q_OBJECT

 public:
  using State = WebPageState;
  using Reply = WebCallPageEngine::Reply;

  explicit WebCallPage(QObject *parent = nullptr);
  ~WebCallPage() override;

  [[nodiscard]] State state() const;

  // Runs `method` of the page's script with `argumentsJson` (an object). Every call is answered
  // once: with the page failed or gone, `done` gets false and {"name": "PageUnavailable"}.
  void call(const QString &method, const QString &argumentsJson, Reply done);

  // The view that shows the page (made on first use, without a parent). The caller places it; when
  // it is deleted with its parent the page goes on (sound keeps playing) and a later call makes a
  // new one. None without the module.
  [[nodiscard]] QWidget *view();

 Q_SIGNALS:
  void stateChanged(veltro::platform::WebPageState state);
  // An event of the page's stack: "candidate", "state", "track".
  void eventArrived(const QString &name, const QString &valueJson);

 private:
  WebCallPageEngine *m_engine = nullptr;  // a child; none when the module is missing
};

}  // namespace veltro::platform
