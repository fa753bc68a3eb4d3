#pragma once
// Presence on screen. MemberPresenceIndicator shows one member's presence (an icon and its label,
// nothing at all while unknown); it only reads the service. MemberPresenceList keeps the presence of
// a list of members fresh while the list is on screen and presence is readable: at once when it
// becomes visible or its members change, then every 30 s.

#include "foundation/async/clock.h"
#include "foundation/async/guard.h"
#include "members/models/member_message_models.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;

namespace veltro::kit {
class SectionLifecycle;
}

namespace veltro::members {

class MemberPresenceService;

class MemberPresenceIndicator : public QWidget {
  Q_OBJECT
 public:
  MemberPresenceIndicator(MemberPresenceService *presence, qint64 userId, QString contextId,
                          QWidget *parent = nullptr);

  void setMember(qint64 userId, QString contextId);
  [[nodiscard]] MemberPresence shown() const { return m_shown; }
  [[nodiscard]] QString labelText() const;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 private:
  void sync();

  QPointer<MemberPresenceService> m_presence;
  qint64 m_userId;
  QString m_contextId;
  MemberPresence m_shown = MemberPresence::unknown;
  QLabel *m_icon = nullptr;
  QLabel *m_label = nullptr;
};

// Attached to the widget that shows the members (it lives as long as that widget).
class MemberPresenceList : public QObject {
  Q_OBJECT
 public:
  static constexpr int kRefreshIntervalMs = 30000;

  MemberPresenceList(MemberPresenceService *presence, QWidget *child, async::Clock &clock = async::Clock::system());
  ~MemberPresenceList() override;

  // Compared element by element, in order: an equal list changes nothing.
  void setMembers(QList<qint64> userIds, QString contextId);
  [[nodiscard]] const QList<qint64> &userIds() const { return m_userIds; }
  [[nodiscard]] bool active() const;
  [[nodiscard]] bool timerActive() const { return m_timerActive; }
  [[nodiscard]] int refreshCount() const { return m_refreshCount; }
  // A tick that comes while a batch is out is skipped: that batch answers it.
  [[nodiscard]] bool refreshing() const { return m_refreshing; }

 private:
  void _sync();
  void _changed();
  void _refresh();
  QCoro::Task<> _run();
  QCoro::Task<> _tick(quint64 timer);

  QPointer<MemberPresenceService> m_presence;
  QPointer<QWidget> m_child;
  async::Clock &m_clock;
  kit::SectionLifecycle *m_lifecycle = nullptr;
  QList<qint64> m_userIds;
  QString m_contextId;
  bool m_timerActive = false;
  quint64 m_timer = 0;
  bool m_refreshing = false;
  bool m_pending = false;
  int m_refreshCount = 0;

  async::Generation m_life;  // last
};

}  // namespace veltro::members
