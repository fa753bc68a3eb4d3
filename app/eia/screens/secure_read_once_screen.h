#pragma once
// "即阅消息": the protected reader of a read-once message. It asks the host to keep the window out of
// screen captures, fetches the body only while that holds and the application is in the foreground,
// paints it as a picture (no selection, no accessible text), and closes it for good at the first sign
// of trouble: the application leaves the foreground, the host reports an interruption, the identity
// changes, another page covers the reader, or the user closes it. The protection goes back only
// after the frame without the body was drawn (at most 1 s later when no frame comes).

#include "foundation/async/shared_task.h"
#include "members/screens/member_screen_services.h"
#include "eia/services/secure_read_once_service.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace veltro {
class AppContext;
}

namespace veltro::kit {
class Route;
}

namespace veltro::eia {

class SecureReadOnceBody;

class SecureReadOnceScreen : public QWidget {
  Q_OBJECT

 public:
  SecureReadOnceScreen(AppContext &context, members::MemberReadOnceRequest request,
                       std::unique_ptr<SecureReadOnceService> service = {}, QWidget *parent = nullptr);
  ~SecureReadOnceScreen() override;

  // Pushes the reader on the navigator of `from` and completes when its page is gone.
  static QCoro::Task<> open(AppContext &context, QPointer<QWidget> from, members::MemberReadOnceRequest request,
                            std::unique_ptr<SecureReadOnceService> service = {});

  [[nodiscard]] const QString &status() const { return m_status; }
  [[nodiscard]] bool hasBody() const { return m_body.has_value(); }
  [[nodiscard]] bool isClosed() const { return m_closed; }
  [[nodiscard]] bool isReleased() const { return m_release && m_release->outcome().done; }
  [[nodiscard]] SecureReadOnceService &service() { return *m_service; }

  // The close button, a back key: ends the reading, waits for the release, then leaves.
  QCoro::Task<> close();

 protected:
  void showEvent(QShowEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

 private:
  QCoro::Task<> read();
  void end(const QString &message);
  // Ends without a message change of its own (a covering page, the page going away).
  void stop(const QString &message);
  QCoro::Task<bool> releaseAfterFrame();
  QCoro::Task<bool> doRelease();
  [[nodiscard]] bool inForeground() const;
  [[nodiscard]] bool stillReading(quint64 generation) const;
  void render();
  void checkCovered();

  AppContext &m_context;
  members::MemberReadOnceRequest m_request;
  std::shared_ptr<SecureReadOnceService> m_service;
  std::optional<QString> m_body;
  std::optional<QString> m_pending;
  QString m_status = QStringLiteral("正在启用阅读保护…");
  bool m_closed = false;
  bool m_closing = false;
  bool m_started = false;
  quint64 m_generation = 0;
  std::optional<async::SharedTask<bool>> m_acquire;
  std::optional<async::SharedTask<bool>> m_release;
  QPointer<kit::Route> m_route;
  QLabel *m_statusLabel = nullptr;
  SecureReadOnceBody *m_bodyView = nullptr;
  QLabel *m_note = nullptr;
  QWidget *m_reading = nullptr;
};

}  // namespace veltro::eia
