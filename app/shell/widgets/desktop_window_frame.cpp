/*
 * Lays the application's title bar above the page, turns pointer input on the bar into calls on
 * the window chrome, and draws the buttons from the chrome's state. A click starts a chrome
 * coroutine without waiting for it; the result comes back through the chrome's changed signal,
 * which runs refresh, and refresh reads isMaximized and canGoBack again. The close-or-back button
 * adds a timed hold: for kBackHold after a back step under the pointer it still shows the back
 * look, and a further press that would reach the window's close is dropped.
 */
#include "shell/widgets/desktop_window_frame.h"

#include "foundation/async/guarded.h"
#include "kit/app_style.h"
#include "kit/navigator.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "shell/widgets/desktop_window_chrome.h"
#include "shell/widgets/shell_icons.h"
#include "shell/widgets/shell_log.h"

#include <QApplication>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <utility>
#include "foundation/text/shared_texts.h"

namespace veltro::shell {

namespace {
constexpr int kHoverAlpha12 = 0x1F;  // 12 %
}

// ---- TitleBarButton ----

TitleBarButton::TitleBarButton(const QString &objectName, QSize size, int iconSize, QWidget *parent)
    : QAbstractButton(parent), m_size(size), m_iconSize(iconSize) {
  setObjectName(objectName);
  setFixedSize(size);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover);
}

// Safe to repeat with the same icon: colours and label are replaced, while an icon animation
// already running goes on undisturbed.
void TitleBarButton::setLook(int icon, const QColor &iconColor, const QColor &hoverColor, const QString &label,
                             bool animate) {
  // Compared before m_icon is overwritten. The initial -1 means no icon yet, so the first look
  // appears at once even when animate is set.
  const bool iconChanged = m_icon >= 0 && icon != m_icon;
  m_icon = icon;
  m_iconColor = iconColor;
  m_hoverColor = hoverColor;
  setToolTip(label);
  setAccessibleName(label);
  if (iconChanged && animate && kit::animationsEnabled()) {
    // Two running animations would both write m_progress and make the icon flicker. Stopping also
    // deletes the old one, because it was started with DeleteWhenStopped; m_animation is a
    // QPointer and does not dangle.
    if (m_animation) m_animation->stop();
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(200);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
      m_progress = value.toReal();
      update();
    });
    m_animation = animation;
    m_progress = 0.0;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
  } else if (iconChanged) {
    // Ends a running fade too, otherwise its next tick would make the new icon partly transparent
    // again.
    if (m_animation) m_animation->stop();
    m_progress = 1.0;
  }
  update();
}

void TitleBarButton::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  if ((m_hovered || isDown()) && isEnabled()) painter.fillRect(rect(), m_hoverColor);
  if (m_icon < 0) return;
  // A new icon fades in while it grows from 0.8 and turns from -1/8 turn into place.
  const qreal t = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(m_progress);
  painter.save();
  painter.setOpacity(t);
  // The origin moves to the button's centre so that turn and scale work around it; the icon
  // rectangle below therefore runs from -half to half.
  painter.translate(QRectF(rect()).center());
  // Halfway, m_progress 0.5 gives t = 1 - 0.5³ = 0.875: the icon is turned by about -5.6 degrees
  // and drawn at 0.975 of its size.
  painter.rotate(-45.0 * (1.0 - t));
  painter.scale(0.8 + 0.2 * t, 0.8 + 0.2 * t);
  const qreal half = m_iconSize / 2.0;
  paintShellIcon(painter, QRectF(-half, -half, m_iconSize, m_iconSize), static_cast<ShellIcon>(m_icon), m_iconColor);
  painter.restore();
}

void TitleBarButton::enterEvent(QEnterEvent *event) {
  m_hovered = true;
  update();
  QAbstractButton::enterEvent(event);
}

void TitleBarButton::mousePressEvent(QMouseEvent *event) {
  // Kept because clicked is emitted only on release and carries no time. The second press of a
  // double click arrives here as well, since QWidget's double-click handler calls mousePressEvent.
  m_pressTimestamp = event->timestamp();
  QAbstractButton::mousePressEvent(event);
}

void TitleBarButton::leaveEvent(QEvent *event) {
  // Cleared before left() goes out: the frame answers that signal with a refresh, which reads
  // isHovered and must not start a new hold.
  m_hovered = false;
  update();
  QAbstractButton::leaveEvent(event);
  Q_EMIT left();
}

// ---- TitleText ----

TitleText::TitleText(const QString &text, QWidget *parent) : QLabel(text, parent) {}

QString TitleText::shownText() const {
  return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, contentsRect().width()));
}

// Draws the elided text itself instead of calling QLabel, which would cut a long title off without
// an ellipsis.
void TitleText::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.setFont(font());
  painter.drawText(contentsRect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shownText());
}

// ---- TitleDragRegion ----

TitleDragRegion::TitleDragRegion(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("window-drag-region"));
  setAccessibleName(QString::fromUtf16(DesktopWindowFrame::kWindowTitle));
}

void TitleDragRegion::mousePressEvent(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton) {
    m_pressed = true;
    m_pressPos = event->position().toPoint();
  }
  event->accept();
}

void TitleDragRegion::mouseMoveEvent(QMouseEvent *event) {
  if (!m_pressed) return;
  if ((event->position().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
    // Clearing the flag here limits a press to one dragStarted, however far the pointer moves
    // afterwards.
    m_pressed = false;
    Q_EMIT dragStarted();
  }
}

void TitleDragRegion::mouseReleaseEvent(QMouseEvent *event) {
  m_pressed = false;
  event->accept();
}

void TitleDragRegion::mouseDoubleClickEvent(QMouseEvent *event) {
  // The second press of a double click does not arm a drag, so moving before its release cannot
  // start one after the window was toggled.
  m_pressed = false;
  if (event->button() == Qt::LeftButton) Q_EMIT doubleClicked();
  event->accept();
}

// ---- DesktopWindowFrame ----

DesktopWindowFrame::~DesktopWindowFrame() {
  // The pages go after this part of the frame; a detail surface that closes with them tells the
  // chrome, which must no longer reach the frame.
  if (m_chrome) disconnect(m_chrome.data(), nullptr, this, nullptr);
}

// The frame adopts the page but not the chrome or the navigator, which it holds through weak
// pointers. The slots are connected before the first refresh and before the chrome is initialized,
// so a change reported during initialization already reaches the buttons.
DesktopWindowFrame::DesktopWindowFrame(kit::Navigator *navigator, QWidget *page, DesktopWindowChrome &chrome,
                                       QWidget *parent)
    : QWidget(parent),
      m_chrome(&chrome),
      m_navigator(navigator),
      m_page(page) {
  setObjectName(QStringLiteral("desktop-window-frame"));
  const kit::ColorScheme &colors = kit::Theme::current().colors();

  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  m_titleBar = new QWidget(this);
  m_titleBar->setObjectName(QStringLiteral("window-title-bar"));
  m_titleBar->setFixedHeight(kTitleBarHeight);
  m_titleBar->setAutoFillBackground(true);
  QPalette barPalette = m_titleBar->palette();
  barPalette.setColor(QPalette::Window, colors.surface);
  m_titleBar->setPalette(barPalette);
  auto *row = new QHBoxLayout(m_titleBar);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  auto *dragRegion = new TitleDragRegion(m_titleBar);
  auto *dragRow = new QHBoxLayout(dragRegion);
  dragRow->setContentsMargins(kit::tokens::kSpace12, 0, kit::tokens::kSpace12, 0);
  m_title = new TitleText(QString::fromUtf16(kWindowTitle), dragRegion);
  m_title->setObjectName(QStringLiteral("window-app-title"));
  // Lets mouse events through to the drag region, which the title covers almost completely.
  m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
  QFont titleFont = kit::Theme::current().defaultFont();
  titleFont.setPixelSize(14);
  titleFont.setWeight(QFont::Medium);
  m_title->setFont(titleFont);
  QPalette titlePalette = m_title->palette();
  titlePalette.setColor(QPalette::WindowText, colors.onSurfaceVariant);
  m_title->setPalette(titlePalette);
  m_title->setMinimumWidth(0);
  // The title asks for no width of its own, so a long text is elided instead of widening the
  // window; the buttons keep their fixed 46 + 46 + 48 = 140 px.
  m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  dragRow->addWidget(m_title, 1);
  row->addWidget(dragRegion, 1);

  m_minimize = new TitleBarButton(QStringLiteral("window-minimize"), QSize(46, kTitleBarHeight), 16, m_titleBar);
  m_maximize = new TitleBarButton(QStringLiteral("window-maximize"), QSize(46, kTitleBarHeight), 16, m_titleBar);
  m_closeOrBack = new TitleBarButton(QStringLiteral("window-close-or-back"), QSize(48, kTitleBarHeight), 19, m_titleBar);
  row->addWidget(m_minimize);
  row->addWidget(m_maximize);
  row->addWidget(m_closeOrBack);
  column->addWidget(m_titleBar);

  if (page) {
    page->setParent(this);
    column->addWidget(page, 1);
  } else {
    // Without a page the stretch takes the free height and keeps the title bar at the top.
    column->addStretch(1);
  }

  // The chrome may end before the frame; a drag, minimise or maximise that comes later then does
  // nothing.
  QPointer<DesktopWindowChrome> chromeGuard = m_chrome;
  connect(dragRegion, &TitleDragRegion::dragStarted, this, [chromeGuard] {
    if (chromeGuard) async::runDetached(lcShell, chromeGuard->drag());
  });
  connect(dragRegion, &TitleDragRegion::doubleClicked, this, [chromeGuard] {
    if (chromeGuard) async::runDetached(lcShell, chromeGuard->toggleMaximize());
  });
  connect(m_minimize, &QAbstractButton::clicked, this, [chromeGuard] {
    if (chromeGuard) async::runDetached(lcShell, chromeGuard->minimize());
  });
  connect(m_maximize, &QAbstractButton::clicked, this, [chromeGuard] {
    if (chromeGuard) async::runDetached(lcShell, chromeGuard->toggleMaximize());
  });
  connect(m_closeOrBack, &QAbstractButton::clicked, this, [this, chromeGuard] {
    // Soon after a back step under the pointer this press (a double click's second) does nothing:
    // also while that step is still under way, and by the presses' own times, so a slow moment of
    // the program does not turn it into the window's close.
    const quint64 at = m_closeOrBack->pressTimestamp();
    const bool soon = m_holdingBack || (m_backPressAt && at - *m_backPressAt < quint64(kBackHold.count()));
    // A quick press is dropped while the earlier step is unfinished or when it would close the
    // window. With a back press at 1000 ms and another at 1250 ms, the 250 ms gap is below 600, so
    // the second cannot close the window. If the first step is done and another surface is open,
    // the press goes through, so quick presses can close several surfaces in turn.
    if (soon && (m_backUnderWay || !m_chrome->canGoBack())) return;
    // Only a step taken with the pointer on the button arms the hold.
    if (m_chrome->canGoBack() && m_closeOrBack->isHovered()) {
      m_backPressAt = at;
      // Stays set if the step changes nothing, for example when the navigator refuses the pop. It
      // counts only together with soon, so presses work again once the hold time has passed.
      m_backUnderWay = true;
      m_holdingBack = true;
      m_backHold.start();
    }
    if (chromeGuard) async::runDetached(lcShell, chromeGuard->activateTrailing(m_navigator));
  });
  m_backHold.setSingleShot(true);
  m_backHold.setInterval(kBackHold);
  connect(&m_backHold, &QTimer::timeout, this, &DesktopWindowFrame::releaseBackHold);
  connect(m_closeOrBack, &TitleBarButton::left, this, [this] {
    // Once the pointer has left, a new press is a deliberate one and is no longer measured against
    // the old.
    m_backPressAt.reset();
    releaseBackHold();
  });
  connect(m_chrome, &DesktopWindowChrome::changed, this, [this] {
    // The signal does not say what changed, so whatever change comes first ends the wait for the
    // step.
    m_backUnderWay = false;
    refresh(true);
  });
  // Gives the buttons their first icons; until then they paint none.
  refresh(false);

  // Asks the host for the application's own title bar once the frame exists.
  async::runDetached(lcShell, m_chrome->initialize());
}

DesktopWindowChrome &DesktopWindowFrame::chrome() const { return *m_chrome; }

// Runs when the timer fires or the pointer leaves, whichever is first; the second call finds the
// flag cleared and returns. The refresh shows the close look unless something can still be closed.
void DesktopWindowFrame::releaseBackHold() {
  if (!m_holdingBack) return;
  m_holdingBack = false;
  m_backHold.stop();
  refresh(true);
}

// The one place that sets the buttons' looks. It also starts and ends the hold, so it has to run
// after each change of the chrome.
void DesktopWindowFrame::refresh(bool animate) {
  if (!m_chrome) return;
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  const QColor neutralHover = kit::withAlpha(colors.onSurface, kit::tokens::kHoverAlpha);
  m_minimize->setLook(static_cast<int>(ShellIcon::Minimize), colors.onSurface, neutralHover, QStringLiteral("最小化"),
                      false);
  if (m_chrome->isMaximized()) {
    m_maximize->setLook(static_cast<int>(ShellIcon::Restore), colors.onSurface, neutralHover, QStringLiteral("还原窗口"),
                        false);
  } else {
    m_maximize->setLook(static_cast<int>(ShellIcon::Maximize), colors.onSurface, neutralHover, QStringLiteral("最大化"),
                        false);
  }
  // Swapping in the new value makes the step from "can go back" to "cannot" visible to one refresh
  // only, so later refreshes do not start the hold again.
  const bool couldGoBack = std::exchange(m_couldGoBack, m_chrome->canGoBack());
  if (m_chrome->canGoBack()) {
    // A press on "返回" holds until its moment passed; anything else that leaves a page open does not.
    if (!m_backPressAt) {
      m_holdingBack = false;
      m_backHold.stop();
    }
  } else if (couldGoBack && m_closeOrBack->isHovered() && !m_holdingBack) {
    // After a back step under the pointer the button turns into the window's close only once the
    // pointer left it or a moment passed: a double click must not close the window next.
    m_holdingBack = true;
    // Also covers a slow step: if it ends 800 ms after the press, the hold from the press has run
    // out at 600 ms and a fresh one starts here.
    m_backHold.start();
  }
  // During a hold nothing is left to go back to, yet the back look stays.
  if (m_chrome->canGoBack() || m_holdingBack) {
    m_closeOrBack->setLook(static_cast<int>(ShellIcon::Back), colors.primary,
                           kit::withAlpha(colors.primary, kHoverAlpha12), kit::texts::back(), animate);
  } else {
    m_closeOrBack->setLook(static_cast<int>(ShellIcon::Close), colors.onSurface,
                           kit::withAlpha(colors.error, kHoverAlpha12), QStringLiteral("关闭窗口"), animate);
  }
}

}  // namespace veltro::shell
