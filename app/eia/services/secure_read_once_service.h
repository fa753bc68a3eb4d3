#pragma once
// The application side of "com.veltro/secure_read_once": asks the host program to keep the window out
// of screen captures while a read-once body is shown, checks that it still does, and gives the
// protection back. One service in the process owns the channel at a time, so at most one reader
// holds the protection.

#include <QObject>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::platform {
class BinaryMessenger;
}

namespace veltro::eia {

inline constexpr char16_t kSecureReadOnceChannel[] = u"com.veltro/secure_read_once";

class SecureReadOnceService : public QObject {
  Q_OBJECT

 public:
  // Calls go to the host on `toHost`, the host's "interrupted" arrives on `fromHost` (the process-wide
  // pair when none is given).
  explicit SecureReadOnceService(std::shared_ptr<platform::BinaryMessenger> toHost = {},
                                 std::shared_ptr<platform::BinaryMessenger> fromHost = {}, QObject *parent = nullptr);
  ~SecureReadOnceService() override;

  // True when the host protects the window for a new session; false when this service already has
  // one, is interrupted, another service owns the channel, or the host refuses or is missing.
  QCoro::Task<bool> acquire();
  // The session still holds and the service was not interrupted.
  QCoro::Task<bool> verify();
  // Gives the protection back; false when the host could not restore the window (the session stays).
  QCoro::Task<bool> release();

  [[nodiscard]] bool isInterrupted() const { return m_interrupted; }
  [[nodiscard]] std::optional<qint64> session() const { return m_session; }
  [[nodiscard]] bool ownsChannel() const;

 Q_SIGNALS:
  void interrupted();

 private:
  void giveUpChannel();

  std::shared_ptr<platform::BinaryMessenger> m_toHost;
  std::shared_ptr<platform::BinaryMessenger> m_fromHost;
  std::optional<qint64> m_session;
  bool m_interrupted = false;
};

}  // namespace veltro::eia
