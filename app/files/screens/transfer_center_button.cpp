/*
 * Counts the running transfers of two services and paints the number over a push button. A changed
 * signal from the download service or the upload provider leads to refresh(), which counts afresh,
 * stores the result in m_running and asks for a repaint. paintEvent() works from that stored
 * number and does not ask the services. Either service may be absent and then adds nothing to the
 * count.
 */
#include "files/screens/transfer_center_button.h"

#include "app_context.h"
#include "foundation/async/guarded.h"
#include "files/models/upload_models.h"
#include "files/providers/upload_provider.h"
#include "files/screens/files_routes.h"
#include "files/services/download_transfer_service.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QPainter>
#include <QPainterPath>

namespace veltro::files {

namespace {

// All offsets are shares of the width, vertical ones too, so the shape needs a square rectangle.
// At 22 px the shafts stand 7.04 and 14.96 px from the left, and each head reaches 3.08 px
// sideways and along the shaft, which makes 45 degree strokes.
void paintTransferGlyph(QPainter &p, const QRectF &r, const QColor &c) {
  // Two opposite arrows: down (downloads) and up (uploads).
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(c, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  const qreal w = r.width();
  const qreal left = r.left() + w * 0.32;
  const qreal right = r.left() + w * 0.68;
  p.drawLine(QPointF(left, r.top() + w * 0.2), QPointF(left, r.bottom() - w * 0.2));
  p.drawLine(QPointF(left - w * 0.14, r.bottom() - w * 0.34), QPointF(left, r.bottom() - w * 0.2));
  p.drawLine(QPointF(left + w * 0.14, r.bottom() - w * 0.34), QPointF(left, r.bottom() - w * 0.2));
  p.drawLine(QPointF(right, r.bottom() - w * 0.2), QPointF(right, r.top() + w * 0.2));
  p.drawLine(QPointF(right - w * 0.14, r.top() + w * 0.34), QPointF(right, r.top() + w * 0.2));
  p.drawLine(QPointF(right + w * 0.14, r.top() + w * 0.34), QPointF(right, r.top() + w * 0.2));
}

}  // namespace

TransferCenterButton::TransferCenterButton(AppContext &context, bool labelled, const QString &label, QWidget *parent)
    : QPushButton(parent), m_context(context), m_labelled(labelled), m_label(label) {
  setObjectName(QStringLiteral("transfer-center-button"));
  setAccessibleName(label);
  setCursor(Qt::PointingHandCursor);
  setProperty("kitVariant", labelled ? QStringLiteral("text") : QStringLiteral("icon"));
  if (labelled) setText(label);
  connect(this, &QPushButton::clicked, this, [this] {
    async::runDetached(m_context.openScreen(QString::fromUtf16(routes::kTransferCenter), this));
  });
  if (DownloadTransferService *transfers = context.transfers()) {
    connect(transfers, &DownloadTransferService::changed, this, &TransferCenterButton::refresh);
  }
  if (UploadProvider *uploads = context.uploads()) connect(uploads, &UploadProvider::changed, this, &TransferCenterButton::refresh);
  refresh();
}

QString TransferCenterButton::badgeText(int running) {
  if (running <= 0) return {};
  return running >= 100 ? QStringLiteral("99+") : QString::number(running);
}

void TransferCenterButton::refresh() {
  int running = 0;
  if (DownloadTransferService *transfers = m_context.transfers()) running += transfers->activeCount();
  if (UploadProvider *uploads = m_context.uploads()) {
    for (const auto &task : uploads->tasks()) {
      if (task->status == UploadStatus::uploading || task->status == UploadStatus::pending) ++running;
    }
  }
  // The tooltip test lets the constructor's first call through: the count is 0 and m_running is 0
  // already, but the tooltip still has to be set.
  if (running == m_running && !toolTip().isEmpty()) return;
  m_running = running;
  setToolTip(running > 0 ? QStringLiteral("%1，%2项正在传输").arg(m_label).arg(running) : m_label);
  update();
}

// The icon form has a fixed size whatever the badge says, so a new count needs a repaint but no
// new layout.
QSize TransferCenterButton::sizeHint() const {
  if (m_labelled) return QPushButton::sizeHint();
  return {kit::tokens::kButtonMinHeight + 4, kit::tokens::kButtonMinHeight};
}

void TransferCenterButton::paintEvent(QPaintEvent *event) {
  if (m_labelled) {
    QPushButton::paintEvent(event);
  } else {
    QPushButton::paintEvent(event);
    QPainter p(this);
    const kit::ColorScheme &c = kit::Theme::current().colors();
    const QRectF glyph(width() / 2.0 - 11, height() / 2.0 - 11, 22, 22);
    paintTransferGlyph(p, glyph, isEnabled() ? c.onSurfaceVariant : c.outline);
  }
  // Both forms reach this point. The icon form's painter ended with its block, so the one below is
  // the only painter active on the widget.
  const QString badge = badgeText(m_running);
  if (badge.isEmpty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const kit::ColorScheme &c = kit::Theme::current().colors();
  QFont font = this->font();
  font.setPixelSize(10);
  font.setBold(true);
  p.setFont(font);
  // The badge is at least 16 px wide, a circle at radius 8, and grows with its text: an 18 px wide
  // text gives 26.
  const int w = std::max(16, QFontMetrics(font).horizontalAdvance(badge) + 8);
  const QRectF box(width() - w - 1, 1, w, 16);
  p.setPen(Qt::NoPen);
  p.setBrush(c.error);
  p.drawRoundedRect(box, 8, 8);
  p.setPen(c.onError);
  p.drawText(box, Qt::AlignCenter, badge);
}

}  // namespace veltro::files
