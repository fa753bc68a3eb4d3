/*
 * Dims its host widget and centres a card with a turning progress arc and two lines of text on it,
 * swallowing the mouse input that lands there. The constructor builds the card and then attaches
 * to the parent, if there is one; attachTo also moves the veil to another host. From then on an
 * event filter on the host keeps the veil at the host's full size and above its other children.
 */
#include "shell/widgets/app_update_closing_overlay.h"

#include "kit/theme.h"
#include "kit/tokens.h"

#include <QAccessible>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace veltro::shell {

namespace {

class ProgressCircle : public QWidget {
 public:
  explicit ProgressCircle(QWidget *parent) : QWidget(parent) {
    setFixedSize(kit::tokens::kAppUpdateClosingProgressSize, kit::tokens::kAppUpdateClosingProgressSize);
    auto *timer = new QTimer(this);
    timer->setInterval(16);
    // Six degrees every 16 ms make 60 ticks a turn, so the arc goes round in about a second; the
    // modulo keeps the angle below 360.
    connect(timer, &QTimer::timeout, this, [this] {
      m_angle = (m_angle + 6) % 360;
      update();
    });
    timer->start();
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kit::Theme::current().colors().primary, 3.0, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock, so the
    // negative start turns the arc clockwise: at 90 it starts at -1440, six o'clock. The span of
    // 270 degrees leaves a quarter open, and the inset of 2 keeps the 3 wide pen inside the
    // widget.
    painter.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -m_angle * 16, 270 * 16);
  }

 private:
  int m_angle = 0;
};

class Card : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(path, kit::Theme::current().colors().surface);
  }
};

}  // namespace

AppUpdateClosingOverlay::AppUpdateClosingOverlay(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("app-update-closing-overlay"));
  setAttribute(Qt::WA_NoMousePropagation);
  setFocusPolicy(Qt::StrongFocus);
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace24, kit::tokens::kSpace24, kit::tokens::kSpace24);
  outer->addStretch(1);
  m_card = new Card(this);
  m_card->setObjectName(QStringLiteral("app-update-closing-card"));
  // A live region: screen readers announce the lines when the veil appears.
  m_card->setAccessibleName(QString::fromUtf16(kPreparingText));
  m_card->setAccessibleDescription(QString::fromUtf16(kRestartText));
  auto *column = new QVBoxLayout(m_card);
  column->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace24, kit::tokens::kSpace24,
                             kit::tokens::kSpace24);
  column->setSpacing(kit::tokens::kSpace12);
  m_spinner = new ProgressCircle(m_card);
  column->addWidget(m_spinner, 0, Qt::AlignHCenter);
  const kit::Theme &theme = kit::Theme::current();
  auto *preparing = new QLabel(QString::fromUtf16(kPreparingText), m_card);
  preparing->setObjectName(QStringLiteral("app-update-closing-title"));
  preparing->setFont(theme.font(kit::TextRole::TitleMedium));
  preparing->setAlignment(Qt::AlignCenter);
  auto *restart = new QLabel(QString::fromUtf16(kRestartText), m_card);
  restart->setObjectName(QStringLiteral("app-update-closing-subtitle"));
  restart->setFont(theme.font(kit::TextRole::BodyMedium));
  restart->setAlignment(Qt::AlignCenter);
  column->addWidget(preparing);
  column->addWidget(restart);
  outer->addWidget(m_card, 0, Qt::AlignCenter);
  outer->addStretch(1);
  // Last, because attachTo announces m_card, which has to exist by then.
  if (parent) attachTo(parent);
}

void AppUpdateClosingOverlay::attachTo(QWidget *host) {
  if (!host) return;
  // setParent hides a widget, so after a change of host the veil has to be shown again by the
  // caller.
  if (parentWidget() != host) setParent(host);
  host->installEventFilter(this);
  setGeometry(host->rect());
  raise();
  QAccessibleEvent event(m_card, QAccessible::Alert);
  QAccessible::updateAccessibility(&event);
}

// A child added to the host later would be stacked above the veil, hence the raise. The event
// itself is passed on, so the host still handles it.
bool AppUpdateClosingOverlay::eventFilter(QObject *watched, QEvent *event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  if (watched == parentWidget() && event->type() == QEvent::ChildAdded) raise();
  return QWidget::eventFilter(watched, event);
}

void AppUpdateClosingOverlay::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor::fromRgba(kit::tokens::kAppUpdateClosingOverlayScrim));
}

// An event left unaccepted here could travel on to the parent.
void AppUpdateClosingOverlay::mousePressEvent(QMouseEvent *event) { event->accept(); }
void AppUpdateClosingOverlay::mouseReleaseEvent(QMouseEvent *event) { event->accept(); }
void AppUpdateClosingOverlay::wheelEvent(QWheelEvent *event) { event->accept(); }

}  // namespace veltro::shell
