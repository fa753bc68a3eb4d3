#include "business/widgets/business_detail_surface.h"

#include "business/widgets/business_draft_guard.h"
#include "kit/keyboard.h"
#include "kit/modal_overlay.h"
#include "kit/navigator.h"
#include "kit/route.h"
#include "kit/theme.h"
#include "shell/widgets/desktop_window_chrome.h"
#include "shell/widgets/desktop_window_frame.h"

#include <QHash>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include "foundation/text/shared_texts.h"

namespace veltro::business {

namespace {

constexpr int kFadeMs = 140;

// One surface per navigator. The session dies with the overlay it lives in, so a stale entry
// reads as null.
QHash<const kit::Navigator *, QPointer<BusinessDetailSession>> &sessions() {
  static QHash<const kit::Navigator *, QPointer<BusinessDetailSession>> map;
  return map;
}

QPointer<shell::DesktopWindowChrome> &chromeOverride() {
  static QPointer<shell::DesktopWindowChrome> chrome;
  return chrome;
}

shell::DesktopWindowChrome *chromeFor(const QWidget *widget) {
  if (chromeOverride()) return chromeOverride();
  for (const QWidget *w = widget; w; w = w->parentWidget()) {
    if (const auto *frame = qobject_cast<const shell::DesktopWindowFrame *>(w)) return &frame->chrome();
  }
  return nullptr;
}

}  // namespace

// --- BusinessDetailExpansion ---

BusinessDetailExpansion::BusinessDetailExpansion(bool expanded, QObject *parent) : QObject(parent), m_value(expanded) {}

void BusinessDetailExpansion::setValue(bool expanded) {
  if (m_value == expanded) return;
  m_value = expanded;
  Q_EMIT changed(expanded);
}

// --- BusinessDetailSession ---

BusinessDetailSession::BusinessDetailSession(QObject *parent) : QObject(parent) {}

BusinessDetailSession::~BusinessDetailSession() = default;

QCoro::Task<QVariant> BusinessDetailSession::push(BusinessPageBuilder builder) {
  if (!m_host) co_return QVariant();
  co_return co_await m_host->push(std::move(builder));
}

void BusinessDetailSession::back() {
  if (m_host) m_host->back();
}

// --- BusinessDetailSurface ---

BusinessDetailSurface::BusinessDetailSurface(QWidget *child, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("business-detail-surface"));
  setAttribute(Qt::WA_StyledBackground, false);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (child) layout->addWidget(child);
}

int BusinessDetailSurface::sheetWidth(int areaWidth, bool expanded) {
  if (!isWide(areaWidth) || expanded) return areaWidth;
  const int share = static_cast<int>(std::lround(0.62 * areaWidth));
  return std::clamp(share, kSheetMinWidth, kSheetMaxWidth);
}

int BusinessDetailSurface::areaWidth() const { return parentWidget() ? parentWidget()->width() : width(); }

bool BusinessDetailSurface::isWide() const { return isWide(areaWidth()); }

bool BusinessDetailSurface::hasRoundedCorners() const { return isWide() && !m_expanded; }

int BusinessDetailSurface::elevation() const { return isWide() ? kElevation : 0; }

void BusinessDetailSurface::setExpanded(bool expanded) {
  if (m_expanded == expanded) return;
  m_expanded = expanded;
  updateGeometry();
  updateShape();
  update();
}

QSize BusinessDetailSurface::sizeHint() const {
  const int area = areaWidth();
  return {sheetWidth(area, m_expanded), parentWidget() ? parentWidget()->height() : QWidget::sizeHint().height()};
}

QSize BusinessDetailSurface::minimumSizeHint() const { return {0, 0}; }

void BusinessDetailSurface::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  updateShape();
}

void BusinessDetailSurface::keyPressEvent(QKeyEvent *event) {
  // The focus can rest on the sheet itself (its page had nothing to focus, or that went away):
  // Escape is still its pages' step back.
  if (event->key() == Qt::Key_Escape) {
    if (auto *host = findChild<BusinessDetailHost *>(QString(), Qt::FindDirectChildrenOnly)) {
      QCoreApplication::sendEvent(host, event);
      if (event->isAccepted()) return;
    }
  }
  QWidget::keyPressEvent(event);
}

void BusinessDetailSurface::updateShape() {
  if (!hasRoundedCorners()) {
    clearMask();
    return;
  }
  // Pages paint their own backgrounds; the mask keeps them inside the rounded start edge.
  QPainterPath path;
  const QRectF r = rect();
  path.moveTo(r.right() + 1, 0);
  path.lineTo(kCornerRadius, 0);
  path.arcTo(QRectF(0, 0, 2 * kCornerRadius, 2 * kCornerRadius), 90, 90);
  path.lineTo(0, r.bottom() + 1 - kCornerRadius);
  path.arcTo(QRectF(0, r.bottom() + 1 - 2 * kCornerRadius, 2 * kCornerRadius, 2 * kCornerRadius), 180, 90);
  path.lineTo(r.right() + 1, r.bottom() + 1);
  path.closeSubpath();
  setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void BusinessDetailSurface::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  const qreal radius = hasRoundedCorners() ? kCornerRadius : 0;
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()).adjusted(0, 0, radius, 0), radius, radius);
  painter.fillPath(path, colors.surface);
  if (elevation() > 0 && !m_expanded) {
    // The sheet's edge against the barrier.
    painter.setPen(QPen(colors.outlineVariant, 1));
    painter.drawPath(path);
  }
}

// --- BusinessDetailHost ---

namespace {

void focusPage(QWidget *page) {
  if (QWidget *target = kit::initialFocusTarget(page)) {
    target->setFocus(Qt::OtherFocusReason);
  } else {
    page->setFocus(Qt::OtherFocusReason);
  }
}

}  // namespace

BusinessDetailHost::BusinessDetailHost(BusinessDetailSession *session, std::function<void(const QVariant &)> onClose,
                                       QWidget *parent)
    : QWidget(parent), m_session(session), m_onClose(std::move(onClose)) {
  setObjectName(QStringLiteral("business-detail-host"));
  setFocusPolicy(Qt::NoFocus);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_navigator = new kit::Navigator(this);
  m_navigator->setObjectName(QStringLiteral("business-detail-navigator"));
  // Every page's own back control takes the surface's one back step: the first page's closes it,
  // so a surface that fills the window has a way out of its own besides the title bar's.
  m_navigator->setBackAction([session = QPointer<BusinessDetailSession>(m_session)] {
    if (session) session->back();
  });
  layout->addWidget(m_navigator);
  if (m_session) m_session->m_host = this;
}

BusinessDetailHost::~BusinessDetailHost() { end(); }

BusinessDetailHost *BusinessDetailHost::of(const QWidget *widget) {
  for (const QWidget *w = widget; w; w = w->parentWidget()) {
    if (auto *host = qobject_cast<const BusinessDetailHost *>(w)) return const_cast<BusinessDetailHost *>(host);
  }
  return nullptr;
}

QWidget *BusinessDetailHost::topPage() const { return m_entries.empty() ? nullptr : m_entries.back().page.data(); }

std::vector<BusinessDetailHost::Entry>::iterator BusinessDetailHost::find(const QWidget *page) {
  return std::find_if(m_entries.begin(), m_entries.end(), [page](const Entry &e) { return e.page == page; });
}

kit::OneShot<QVariant> BusinessDetailHost::pushPage(QWidget *page) {
  Entry entry;
  if (m_ended || !page) {
    delete page;
    entry.completer.complete(QVariant());
    return entry.completer;
  }
  entry.page = page;
  entry.route = m_navigator->push(page);
  m_entries.push_back(entry);
  // The first page is made before the surface shows: the surface focuses it once it opened, so the
  // overlay still sees (and later gives the focus back to) the control that opened it.
  if (page->isVisible()) focusPage(page);
  // A page deleted from outside counts as popped without a value.
  connect(page, &QObject::destroyed, this, [this, completer = entry.completer](QObject *gone) {
    completer.complete(QVariant());
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [gone](const Entry &e) { return e.page.isNull() || e.page == gone; }),
                    m_entries.end());
  });
  return entry.completer;
}

QCoro::Task<QVariant> BusinessDetailHost::push(BusinessPageBuilder builder) {
  const kit::OneShot<QVariant> result = pushPage(builder && !m_ended ? builder() : nullptr);
  co_return co_await result;
}

void BusinessDetailHost::back() {
  if (m_ended) return;
  if (m_entries.empty()) {
    if (m_onClose) m_onClose(QVariant());
    return;
  }
  const Entry &top = m_entries.back();
  // A page pushed straight on the surface's navigator (a file preview a page opened) goes first;
  // the page under it is not the one being left.
  if (kit::Route *current = m_navigator->currentRoute(); current && current->isPage() && current != top.route) {
    m_navigator->maybePop();
    return;
  }
  // A page whose leave guard refuses handles the request itself (it may ask, then pop).
  if (top.page) {
    const auto guards = top.page->findChildren<BusinessDraftGuard *>();
    for (BusinessDraftGuard *guard : guards) {
      if (!guard->canPopFreely()) {
        guard->requestLeave();
        return;
      }
    }
  }
  if (top.route && !top.route->canPop()) {
    top.route->notifyPopRefused();
    return;
  }
  popPage(top.page, QVariant());
}

void BusinessDetailHost::popPage(QWidget *page, const QVariant &result) {
  if (m_ended) return;
  auto it = find(page);
  if (it == m_entries.end()) return;
  if (m_entries.size() == 1) {
    // The bottom page's value is the surface's result; the entry stays until the host ends.
    it->completer.complete(result);
    if (m_onClose) m_onClose(result);
    return;
  }
  const Entry entry = *it;
  m_entries.erase(it);
  entry.completer.complete(result);
  if (entry.page) disconnect(entry.page, &QObject::destroyed, this, nullptr);
  if (entry.route) m_navigator->removeRoute(entry.route, result);
  if (QWidget *topWidget = topPage()) {
    if (QWidget *target = kit::initialFocusTarget(topWidget)) target->setFocus(Qt::OtherFocusReason);
  }
}

void BusinessDetailHost::registerWith(shell::DesktopWindowChrome *chrome) {
  m_chrome = chrome;
  if (!m_chrome || m_ended) return;
  m_chrome->addDetail(m_session, [session = m_session] {
    if (session) session->back();
  });
}

void BusinessDetailHost::end() {
  if (m_ended) return;
  m_ended = true;
  if (m_chrome) m_chrome->removeDetail(m_session);
  const std::vector<Entry> entries = std::exchange(m_entries, {});
  for (const Entry &entry : entries) {
    if (entry.page) disconnect(entry.page, &QObject::destroyed, this, nullptr);
    entry.completer.complete(QVariant());
  }
}

void BusinessDetailHost::keyPressEvent(QKeyEvent *event) {
  // Escape without modifiers, also on key repeat.
  if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    event->accept();
    if (m_session) m_session->back();
    return;
  }
  QWidget::keyPressEvent(event);
}

// --- opening ---

BusinessDetailSession *businessDetailSessionOf(const kit::Navigator *navigator) {
  if (!navigator) return nullptr;
  return sessions().value(navigator).data();
}

void setBusinessDetailChrome(shell::DesktopWindowChrome *chrome) { chromeOverride() = chrome; }

namespace {

// Everything one open surface owns: the overlay (barrier), the frame, the host and the modal route.
class SurfaceController : public QObject {
 public:
  SurfaceController(kit::Navigator *navigator, QWidget *overlayHost, BusinessDetailExpansion *expanded)
      : QObject(nullptr), m_navigator(navigator), m_expanded(expanded) {
    m_session = new BusinessDetailSession(this);
    m_overlay = new kit::ModalOverlay(overlayHost, kit::ModalOverlay::Placement::End);
    m_overlay->setObjectName(QStringLiteral("business-detail-barrier"));
    m_overlay->setAccessibleName(kit::texts::close());
    setParent(m_overlay);
    m_host = new BusinessDetailHost(m_session, [this](const QVariant &result) { close(result); });
    m_surface = new BusinessDetailSurface(m_host);
    m_overlay->setContent(m_surface);
    if (m_expanded) {
      m_surface->setExpanded(m_expanded->value());
      connect(m_expanded, &BusinessDetailExpansion::changed, m_surface, [this](bool value) {
        m_surface->setExpanded(value);
        m_overlay->setProgress(m_overlay->progress());  // lays the content out again
      });
    }
    connect(m_overlay, &kit::ModalOverlay::barrierClicked, m_session, &BusinessDetailSession::back);

    if (m_navigator) {
      sessions().insert(m_navigator, m_session);
      QPointer<SurfaceController> self(this);
      m_route = m_navigator->pushPopup(kit::RouteSettings{QStringLiteral("business-detail"), {}, {}, {}}, m_surface,
                                       [self](const QVariant &) {
                                         // Removed from outside (its navigator popped it): every page ends with none.
                                         if (self) self->teardown();
                                       });
      // A pop request on the modal route (the title bar, a system back) is one step back instead.
      m_route->setCanPop(false);
      m_route->setPopRefusedHandler([session = QPointer<BusinessDetailSession>(m_session)] {
        if (session) session->back();
      });
    }

    // Register with the window chrome so its back control steps back too.
    m_host->registerWith(chromeFor(overlayHost));
  }

  void open() {
    m_overlay->setProgress(0);
    m_overlay->open();
    if (QWidget *page = m_host->topPage()) focusPage(page);
    auto *fade = new QVariantAnimation(m_overlay);
    fade->setDuration(kFadeMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    connect(fade, &QVariantAnimation::valueChanged, m_overlay,
            [overlay = m_overlay](const QVariant &v) { overlay->setProgress(v.toReal()); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
  }

  [[nodiscard]] BusinessDetailHost *host() const { return m_host; }
  [[nodiscard]] BusinessDetailSession *session() const { return m_session; }

 private:
  void close(const QVariant &result) {
    if (m_route && m_navigator) {
      kit::Route *route = m_route;
      m_route = nullptr;
      m_navigator->finishPopup(route, result);
    }
    teardown();
  }

  void teardown() {
    if (m_torn) return;
    m_torn = true;
    m_route = nullptr;
    if (m_navigator && sessions().value(m_navigator) == m_session) sessions().remove(m_navigator);
    if (m_host) m_host->end();
    m_overlay->hide();
    m_overlay->deleteLater();
  }

  QPointer<kit::Navigator> m_navigator;
  QPointer<BusinessDetailExpansion> m_expanded;
  BusinessDetailSession *m_session = nullptr;
  kit::ModalOverlay *m_overlay = nullptr;
  BusinessDetailHost *m_host = nullptr;
  BusinessDetailSurface *m_surface = nullptr;
  QPointer<kit::Route> m_route;
  bool m_torn = false;
};

}  // namespace

QCoro::Task<QVariant> openBusinessDetailSurface(QWidget *context, BusinessPageBuilder builder,
                                                BusinessDetailExpansion *expanded) {
  // Inside a surface: stack there, even though the nearest navigator is the surface's own.
  if (BusinessDetailHost *host = BusinessDetailHost::of(context)) co_return co_await host->push(std::move(builder));
  kit::Navigator *navigator = kit::Navigator::of(context);
  if (BusinessDetailSession *session = businessDetailSessionOf(navigator)) {
    co_return co_await session->push(std::move(builder));
  }
  QWidget *overlayHost = navigator ? static_cast<QWidget *>(navigator) : kit::ModalOverlay::hostFor(context, false);
  if (!overlayHost || !builder) co_return QVariant();
  auto *controller = new SurfaceController(navigator, overlayHost, expanded);
  const kit::OneShot<QVariant> result = controller->host()->pushPage(builder());
  controller->open();
  co_return co_await result;
}

void popBusinessPage(QWidget *page, const QVariant &result) {
  kit::Route *route = kit::Route::of(page);
  if (!route || !route->isPage()) return;
  if (BusinessDetailHost *host = BusinessDetailHost::of(page); host && route->navigator() == host->navigator()) {
    host->popPage(route->widget(), result);
    return;
  }
  if (route->navigator()) route->navigator()->removeRoute(route, result);
}

}  // namespace veltro::business
