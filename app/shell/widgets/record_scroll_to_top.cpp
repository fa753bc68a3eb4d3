/*
 * Wraps a scroll area and floats a button over its lower right corner that scrolls back to the
 * top. The scroll bar's valueChanged signal drives the button's visibility, also while the
 * animated return runs, so the button disappears on the way up.
 */
#include "shell/widgets/record_scroll_to_top.h"

#include "kit/app_style.h"
#include "kit/theme.h"
#include "shell/widgets/shell_icons.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace veltro::shell {

namespace {

constexpr int kButtonSize = 40;
constexpr int kMargin = 16;

// A small floating action button: primary container, up arrow.
class BackToTopButton : public QToolButton {
 public:
  explicit BackToTopButton(QWidget *parent) : QToolButton(parent) {
    setObjectName(QStringLiteral("record-back-to-top"));
    setToolTip(QStringLiteral("回到顶部"));
    setAccessibleName(QStringLiteral("回到顶部"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(kButtonSize, kButtonSize);
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const kit::ColorScheme &c = kit::Theme::current().colors();
    painter.setPen(Qt::NoPen);
    painter.setBrush(underMouse() ? kit::blend(c.primaryContainer, c.onPrimaryContainer, 0x14) : c.primaryContainer);
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
    // The 10 px inset on each side leaves a 20 px icon in the 40 px button.
    paintShellIcon(painter, QRectF(rect()).adjusted(10, 10, -10, -10), ShellIcon::ArrowUp, c.onPrimaryContainer);
  }
};

}  // namespace

RecordScrollToTop::RecordScrollToTop(QAbstractScrollArea *child, bool canShow, QWidget *parent)
    : QWidget(parent), m_child(child), m_canShow(canShow) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (child) {
    child->setParent(this);
    layout->addWidget(child);
    connect(child->verticalScrollBar(), &QScrollBar::valueChanged, this, &RecordScrollToTop::onScrolled);
  }
  // Deliberately not added to the layout, so it lies over the scroll area; placeButton has to
  // position it after each resize.
  auto *button = new BackToTopButton(this);
  connect(button, &QToolButton::clicked, this, &RecordScrollToTop::scrollToTop);
  button->hide();
  m_button = button;
}

QWidget *RecordScrollToTop::button() const { return m_button; }

void RecordScrollToTop::setCanShow(bool canShow) {
  m_canShow = canShow;
  // Two conditions must hold: the owner allows the button and the area is scrolled far enough.
  // m_showing is tracked even while showing is not allowed, so allowing it later takes effect at
  // once.
  m_button->setVisible(m_canShow && m_showing);
  placeButton();
}

void RecordScrollToTop::onScrolled(int offset) {
  const bool show = offset > kShowAfter;
  // Scrolling reports many values; work is done only when the threshold is crossed.
  if (show == m_showing) return;
  m_showing = show;
  m_button->setVisible(m_canShow && m_showing);
  placeButton();
}

void RecordScrollToTop::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  placeButton();
}

void RecordScrollToTop::placeButton() {
  // In a 400 x 600 widget the button's corner lands at (344, 544), 16 px from both edges.
  m_button->move(width() - kMargin - kButtonSize, height() - kMargin - kButtonSize);
  m_button->raise();
}

void RecordScrollToTop::scrollToTop() {
  if (!m_child) return;
  QScrollBar *bar = m_child->verticalScrollBar();
  // A second click restarts from the current position; two animations would pull the bar against
  // each other.
  if (m_animation) m_animation->stop();
  if (!kit::animationsEnabled()) {
    bar->setValue(0);
    return;
  }
  auto *animation = new QPropertyAnimation(bar, "value", this);
  animation->setDuration(250);
  animation->setStartValue(bar->value());
  animation->setEndValue(0);
  animation->setEasingCurve(QEasingCurve::OutCubic);
  m_animation = animation;
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace veltro::shell
