#pragma once
// The call page on the engine (web_call_page.h says what it does).

#include "web_call_page.h"

#include <QPointer>

#include <map>
#include <vector>

class QWebEngineProfile;
class QWebEnginePage;
class QWebEngineView;
class QWebChannel;

namespace veltro::platform {

class WebCallBridge;

class EngineCallPage final : public WebCallPageEngine {
  Q_OBJECT

 public:
  explicit EngineCallPage(QObject *parent = nullptr);
  ~EngineCallPage() override;

  [[nodiscard]] WebPageState state() const override { return m_state; }
  void call(const QString &method, const QString &argumentsJson, Reply done) override;
  [[nodiscard]] QWidget *view() override;

 private:
  void release();
  void setState(WebPageState state);
  void answerAll();

  QWebEngineProfile *m_profile = nullptr;
  QWebEnginePage *m_page = nullptr;
  QWebChannel *m_channel = nullptr;
  WebCallBridge *m_bridge = nullptr;
  QPointer<QWebEngineView> m_view;
  WebPageState m_state = WebPageState::Starting;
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
