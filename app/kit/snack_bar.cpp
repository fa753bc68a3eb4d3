/*
 * Draws one message bar and offers the functions through which a page shows, closes and reads
 * bars. Those functions look up the SnackBarHost of the anchor's window, which keeps the queue and
 * the timing. The bar never closes itself: its action, its close button and a downward drag each
 * emit closeRequested with a reason, and the host hides and deletes it.
 */
#include "kit/snack_bar.h"

#include "kit/glyphs.h"
#include "kit/snack_bar_host.h"
#include "kit/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include "foundation/text/shared_texts.h"

namespace veltro::kit {

namespace {
// Pixels the pointer must travel down from the press; a shorter drag does nothing.
constexpr int kSwipeDistance = 24;
}

// A duration that is set wins, even with an action: 2 s and an action give 2 s. An action alone
// gives zero.
std::chrono::milliseconds snackBarDuration(const SnackBarOptions &options) {
  if (options.duration) return *options.duration;
  return options.actionLabel.isEmpty() ? tokens::kSnackBarDuration : std::chrono::milliseconds(0);
}

void showSnackBar(QWidget *anchor, const QString &text, SnackBarOptions options) {
  if (SnackBarHost *host = SnackBarHost::of(anchor)) host->enqueue(text, std::move(options));
}

void hideCurrentSnackBar(QWidget *anchor) {
  // Without a host there is no bar to close, so none is created for it.
  if (SnackBarHost *host = SnackBarHost::of(anchor, false)) host->hideCurrent(SnackBarClosedReason::Hide);
}

void clearSnackBars(QWidget *anchor) {
  if (SnackBarHost *host = SnackBarHost::of(anchor, false)) host->clear();
}

QString currentSnackBarText(const QWidget *anchor) {
  SnackBarHost *host = SnackBarHost::of(anchor, false);
  return host ? host->currentText() : QString();
}

SnackBar::SnackBar(const QString &text, const SnackBarOptions &options, QWidget *parent) : QFrame(parent) {
  setObjectName(QStringLiteral("snack-bar"));
  setAccessibleName(text);
  // paintEvent fills the whole shape itself.
  setAttribute(Qt::WA_StyledBackground, false);
  const ColorScheme &colors = Theme::current().colors();
  m_kind = options.kind;
  setProperty("snackBarKind", m_kind == SnackBarKind::Error     ? QStringLiteral("error")
                              : m_kind == SnackBarKind::Success ? QStringLiteral("success")
                                                                : QStringLiteral("info"));
  m_background = m_kind == SnackBarKind::Error     ? colors.error
                 : m_kind == SnackBarKind::Success ? QColor::fromRgba(tokens::kSuccessColor)
                                                   : colors.inverseSurface;

  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 4, 8, 4);
  layout->setSpacing(4);
  m_text = new QLabel(text, this);
  m_text->setTextFormat(Qt::PlainText);  // outside text (names, messages) is never markup
  m_text->setObjectName(QStringLiteral("snack-bar-text"));
  m_text->setWordWrap(true);
  // The 8 is the layout's top and bottom margin, 4 each, so a one-line bar comes out at
  // kSnackBarMinHeight.
  m_text->setMinimumHeight(tokens::kSnackBarMinHeight - 8);
  m_text->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
  layout->addWidget(m_text, 1);
  if (!options.actionLabel.isEmpty()) {
    m_action = new QPushButton(options.actionLabel, this);
    m_action->setObjectName(QStringLiteral("snack-bar-action"));
    m_action->setAccessibleName(options.actionLabel);
    m_action->setCursor(Qt::PointingHandCursor);
    // The caller's onAction is not run here; the host runs it once the bar is hidden.
    connect(m_action, &QPushButton::clicked, this, [this] { Q_EMIT closeRequested(SnackBarClosedReason::Action); });
    layout->addWidget(m_action, 0, Qt::AlignVCenter);
  }
  // A bar that stays until used needs a way to close it without using it.
  if (options.showCloseIcon || snackBarDuration(options).count() <= 0) {
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("snack-bar-close"));
    m_close->setAccessibleName(kit::texts::close());
    m_close->setToolTip(kit::texts::close());
    m_close->setIcon(glyphIcon(Glyph::Close, colors.onInverseSurface, 20));
    m_close->setIconSize(QSize(20, 20));
    connect(m_close, &QToolButton::clicked, this, [this] { Q_EMIT closeRequested(SnackBarClosedReason::Dismiss); });
    layout->addWidget(m_close, 0, Qt::AlignVCenter);
  }
}

QString SnackBar::text() const { return m_text->text(); }

QSize SnackBar::sizeHint() const {
  // A wrapping label asks for a narrow box; the bar asks for the text on one line instead, so a
  // message breaks only when the window leaves no room for it.
  QSize hint = QFrame::sizeHint();
  // Text 200 px wide with a 60 px action asks for 16 + 8 + 200 + 2 + 4 + 60 = 290. The host clamps
  // this to the window, and the label wraps if it gets less.
  const QMargins margins = layout()->contentsMargins();
  int width = margins.left() + margins.right() + m_text->fontMetrics().horizontalAdvance(m_text->text()) + 2;
  if (m_action) width += layout()->spacing() + m_action->sizeHint().width();
  if (m_close) width += layout()->spacing() + m_close->sizeHint().width();
  hint.setWidth(std::max(hint.width(), width));
  return hint;
}

void SnackBar::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(m_background);
  painter.drawRoundedRect(QRectF(rect()), tokens::kRadiusSnackBar, tokens::kRadiusSnackBar);
}

void SnackBar::mousePressEvent(QMouseEvent *event) {
  // Another button clears the flag, so only a left drag can dismiss the bar.
  m_pressed = event->button() == Qt::LeftButton;
  // Global coordinates keep the distance right even if the host moves the bar during the drag.
  m_pressPos = event->globalPosition().toPoint();
  event->accept();
}

void SnackBar::mouseMoveEvent(QMouseEvent *event) {
  if (!m_pressed) return;
  // Only downward travel counts: pressed at y 700, the bar asks to close from 724 on, and a move
  // upwards gives a negative distance.
  if (event->globalPosition().toPoint().y() - m_pressPos.y() >= kSwipeDistance) {
    // Cleared before the signal, so further moves of the same drag do not ask again.
    m_pressed = false;
    Q_EMIT closeRequested(SnackBarClosedReason::Swipe);
  }
}

void SnackBar::mouseReleaseEvent(QMouseEvent *event) {
  m_pressed = false;
  event->accept();
}

}  // namespace veltro::kit
