/*
 * Draws one member's presence and keeps the presence of a list of members up to date. The two
 * classes never call each other: the list asks MemberPresenceService to refresh, and the indicator
 * redraws from statusFor when that service emits changed. In the list, _sync starts a new timer
 * and a first refresh, _tick repeats the refresh, and _run keeps a single request out at a time.
 * Its coroutines hold a guard from m_life, because they can resume after the list has been
 * destroyed.
 */
#include "members/widgets/member_presence_views.h"

#include "foundation/async/guarded.h"
#include "foundation/log/logging.h"
#include "members/services/member_presence_service.h"
#include "kit/after_next_frame.h"
#include "kit/app_style.h"
#include "kit/section_lifecycle.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "members/widgets/member_icons.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QLabel>

#include <chrono>

VELTRO_LOG_AREA(lcMemberPresenceViews, "MemberPresence")

namespace veltro::members {

namespace {

// Gives no icon for unknown, and sync takes the missing icon as its cue to hide the widget.
std::optional<MemberIcon> iconOf(MemberPresence presence) {
  switch (presence) {
    case MemberPresence::computer:
      return MemberIcon::Desktop;
    case MemberPresence::phone:
      return MemberIcon::Smartphone;
    case MemberPresence::browser:
      return MemberIcon::Globe;
    case MemberPresence::offline:
      return MemberIcon::PersonOff;
    case MemberPresence::unknown:
      break;
  }
  return std::nullopt;
}

}  // namespace

MemberPresenceIndicator::MemberPresenceIndicator(MemberPresenceService *presence, qint64 userId, QString contextId,
                                                 QWidget *parent)
    : QWidget(parent), m_presence(presence), m_userId(userId), m_contextId(std::move(contextId)) {
  setObjectName(QStringLiteral("member-presence-%1").arg(userId));
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kit::tokens::kMemberPresenceViewsRowSpacing);
  m_icon = new QLabel(this);
  m_icon->setFixedSize(kit::tokens::kMemberPresenceViewsIconSize, kit::tokens::kMemberPresenceViewsIconSize);
  m_label = new QLabel(this);
  m_label->setObjectName(QStringLiteral("member-presence-label"));
  m_label->setProperty(kit::kTextStyleProperty, QStringLiteral("labelSmall"));
  row->addWidget(m_icon);
  row->addWidget(m_label);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  if (m_presence) connect(m_presence, &MemberPresenceService::changed, this, &MemberPresenceIndicator::sync);
  sync();
}

void MemberPresenceIndicator::setMember(qint64 userId, QString contextId) {
  m_userId = userId;
  m_contextId = std::move(contextId);
  setObjectName(QStringLiteral("member-presence-%1").arg(userId));
  sync();
}

QString MemberPresenceIndicator::labelText() const { return m_label->text(); }

// While the state is unknown the hint is 0 by 0, so a layout sets aside no room even if sync has
// not hidden the widget yet.
QSize MemberPresenceIndicator::sizeHint() const {
  return m_shown == MemberPresence::unknown ? QSize(0, 0) : QWidget::sizeHint();
}

QSize MemberPresenceIndicator::minimumSizeHint() const {
  return m_shown == MemberPresence::unknown ? QSize(0, 0) : QWidget::minimumSizeHint();
}

void MemberPresenceIndicator::sync() {
  const MemberPresence presence = m_presence ? m_presence->statusFor(m_userId, m_contextId) : MemberPresence::unknown;
  if (presence == m_shown && !m_label->text().isEmpty() == (presence != MemberPresence::unknown)) return;
  m_shown = presence;
  const std::optional<MemberIcon> icon = iconOf(presence);
  if (!icon) {
    m_label->clear();
    m_icon->clear();
    setAccessibleName(QString());
    hide();
    updateGeometry();
    return;
  }
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  const bool online = presence != MemberPresence::offline;
  const QColor color = online ? colors.primary : (colors.onSurfaceVariant.isValid() ? colors.onSurfaceVariant : colors.onSurface);
  m_icon->setPixmap(memberIcon(*icon, color, 13).pixmap(13, 13));
  m_label->setText(memberPresenceLabel(presence));
  m_label->setProperty(kit::kTextColorProperty, online ? QStringLiteral("primary") : QStringLiteral("onSurfaceVariant"));
  // A changed dynamic property does not restyle the label by itself; polishing it again makes the
  // style read the new colour name.
  m_label->style()->unpolish(m_label);
  m_label->style()->polish(m_label);
  setAccessibleName(memberPresenceLabel(presence));
  show();
  updateGeometry();
}

MemberPresenceList::MemberPresenceList(MemberPresenceService *presence, QWidget *child, async::Clock &clock)
    : QObject(child), m_presence(presence), m_child(child), m_clock(clock) {
  m_lifecycle = kit::SectionLifecycle::attach(child);
  connect(m_lifecycle, &kit::SectionLifecycle::activeChanged, this, [this] { _sync(); });
  if (m_presence) connect(m_presence, &MemberPresenceService::changed, this, &MemberPresenceList::_changed);
}

MemberPresenceList::~MemberPresenceList() { ++m_timer; }

bool MemberPresenceList::active() const {
  // The child is tested first, so the lifecycle is not touched once the child widget is gone.
  return m_child && m_lifecycle->isActive() && !m_userIds.isEmpty() && m_presence && m_presence->canRead(m_contextId);
}

void MemberPresenceList::setMembers(QList<qint64> userIds, QString contextId) {
  if (userIds == m_userIds && contextId == m_contextId) return;
  m_userIds = std::move(userIds);
  m_contextId = std::move(contextId);
  _sync();
}

void MemberPresenceList::_sync() {
  // A new number retires the running _tick, which ends at its next wake. If timer 1 starts at 0 s
  // and timer 2 at 10 s, timer 1 wakes at 30 s, sees 2 and stops, and timer 2 first fires at 40 s.
  ++m_timer;
  m_timerActive = false;
  if (!active()) return;
  // A request already out was sent before this change, and _refresh skips while it runs, so _run
  // is told to ask once more when it ends.
  m_pending = m_refreshing;
  m_timerActive = true;
  async::runDetached(lcMemberPresenceViews, _tick(m_timer));
  const async::Guard guard = m_life.guard();
  kit::afterNextFrame(m_child, [this, guard] {
    if (guard) _refresh();
  });
}

void MemberPresenceList::_changed() {
  if (active()) {
    // While a timer runs nothing is needed here; calling _sync for each signal would ask for
    // another refresh on each change.
    if (!m_timerActive) _sync();
  } else {
    ++m_timer;
    m_timerActive = false;
  }
}

void MemberPresenceList::_refresh() {
  if (!active() || m_refreshing) return;
  async::runDetached(lcMemberPresenceViews, _run());
}

QCoro::Task<> MemberPresenceList::_run() {
  const async::Guard guard = m_life.guard();
  m_refreshing = true;
  ++m_refreshCount;
  co_await m_presence->refresh(m_userIds, m_contextId);
  if (!guard) co_return;
  m_refreshing = false;
  if (m_pending) {
    m_pending = false;
    if (active()) _refresh();
  }
}

QCoro::Task<> MemberPresenceList::_tick(quint64 timer) {
  const async::Guard guard = m_life.guard();
  for (;;) {
    co_await m_clock.sleep(std::chrono::milliseconds(kRefreshIntervalMs));
    // The guard is tested first, since m_timer belongs to a list that may no longer exist.
    if (!guard || timer != m_timer) co_return;
    _refresh();
  }
}

}  // namespace veltro::members
