/*
 * Paints a record's kind as a small coloured page with a white glyph, or the document badge when
 * the record has no kind. recordIconKind sorts a record into three outcomes, a kind, no kind or
 * unreadable, and both the free painter and the widget branch on them. The widget settles the
 * outcome in its constructor and paints from the stored result; only the badge goes through
 * paintRecordIcon, which sorts the record again. An unreadable record leaves the box empty, yet
 * the widget keeps its size.
 */
#include "business/widgets/enterprise_record_type_icon.h"

#include "work/models/enterprise_rows.h"
#include "files/widgets/file_type_icon.h"
#include "kit/tokens.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace veltro::business {

using records::EnterpriseRecordKind;

// A box of 24 by 26.67 scales both axes by 0.667, so the 1.8 pen comes out 1.2 pixels wide; a box
// of another ratio stretches the glyph. save and restore keep the transform, pen and brush from
// reaching the caller's later drawing.
void paintRecordTypeIcon(QPainter &painter, const QRectF &box, EnterpriseRecordKind kind) {
  const QColor color = QColor::fromRgba(records::enterpriseRecordKindColor(kind));
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(box.topLeft());
  painter.scale(box.width() / 36.0, box.height() / 40.0);

  QPainterPath page;
  page.moveTo(9, 3);
  page.lineTo(23, 3);
  page.lineTo(32, 12);
  page.lineTo(32, 34);
  page.quadTo(32, 37, 29, 37);
  page.lineTo(9, 37);
  page.quadTo(6, 37, 6, 34);
  page.lineTo(6, 6);
  page.quadTo(6, 3, 9, 3);
  page.closeSubpath();
  QLinearGradient gradient(QPointF(5, 3), QPointF(32, 37));
  // Moves each channel a fifth of the way to white: 0.5 becomes 0.5 + 0.5 * 0.2 = 0.6, and a
  // channel at 1 stays there, so the result keeps within the 0 to 1 that fromRgbF needs.
  const QColor light = QColor::fromRgbF(color.redF() + (1 - color.redF()) * 0.2, color.greenF() + (1 - color.greenF()) * 0.2,
                                        color.blueF() + (1 - color.blueF()) * 0.2);
  gradient.setColorAt(0, light);
  gradient.setColorAt(1, color);
  painter.fillPath(page, gradient);

  // The fold lies inside the page, under its slanted edge from (23, 3) to (32, 12), so it has to
  // be filled after the page.
  QPainterPath fold;
  fold.moveTo(23, 3);
  fold.lineTo(23, 9);
  fold.quadTo(23, 12, 26, 12);
  fold.lineTo(32, 12);
  fold.closeSubpath();
  painter.fillPath(fold, QColor::fromRgba(kit::tokens::kEnterpriseRecordTypeIconFold));

  QPen pen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  switch (kind) {
    case EnterpriseRecordKind::recording:
      painter.drawEllipse(QPointF(19, 24), 8, 8);
      painter.drawLine(QPointF(19, 19), QPointF(19, 24));
      painter.drawLine(QPointF(19, 24), QPointF(23, 26));
      break;
    case EnterpriseRecordKind::production:
      painter.drawPolyline(QPolygonF({QPointF(10, 27), QPointF(13, 27), QPointF(16, 19), QPointF(20, 30), QPointF(23, 22),
                                      QPointF(28, 22)}));
      painter.drawLine(QPointF(11, 15), QPointF(20, 15));
      break;
    case EnterpriseRecordKind::daily:
    case EnterpriseRecordKind::weekly:
    case EnterpriseRecordKind::monthly: {
      painter.drawRoundedRect(QRectF(QPointF(11, 17), QPointF(27, 32)), 2, 2);
      painter.drawLine(QPointF(11, 21), QPointF(27, 21));
      painter.drawLine(QPointF(15, 15), QPointF(15, 19));
      painter.drawLine(QPointF(23, 15), QPointF(23, 19));
      // The dots are filled without an outline; the 1.8 pen would double the 0.9 radius of the
      // small ones.
      painter.setPen(Qt::NoPen);
      painter.setBrush(Qt::white);
      if (kind == EnterpriseRecordKind::daily) {
        painter.drawEllipse(QPointF(19, 26.5), 2.5, 2.5);
      } else {
        const QList<qreal> rows = kind == EnterpriseRecordKind::weekly ? QList<qreal>{25} : QList<qreal>{25, 29};
        for (qreal y : rows) {
          for (qreal x : {15.0, 19.0, 23.0}) painter.drawEllipse(QPointF(x, y), 0.9, 0.9);
        }
        if (kind == EnterpriseRecordKind::weekly) {
          // The pen was switched off for the dots and has to come back for the line.
          painter.setPen(pen);
          painter.drawLine(QPointF(14, 29), QPointF(24, 29));
        }
      }
      break;
    }
  }
  painter.restore();
}

// The flag is cleared first, so a caller's old value does not survive a good read. An empty result
// means a plain record only while the flag is false.
std::optional<EnterpriseRecordKind> recordIconKind(const Json &record, bool *unreadable) {
  if (unreadable) *unreadable = false;
  try {
    return records::enterpriseRecordKind(record);
  } catch (const std::exception &) {
    if (unreadable) *unreadable = true;
    return std::nullopt;
  }
}

void paintRecordIcon(QPainter &painter, const QRectF &box, const Json &record) {
  bool unreadable = false;
  const std::optional<EnterpriseRecordKind> kind = recordIconKind(record, &unreadable);
  if (kind) {
    paintRecordTypeIcon(painter, box, *kind);
  } else if (!unreadable) {
    static const files::FileIconStyle badge = files::fileIconStyle(QStringLiteral("记录.docx"));
    files::paintFileTypeIcon(painter, box, badge.kind, badge.accent);
  }
}

EnterpriseRecordTypeIcon::EnterpriseRecordTypeIcon(const Json &record, int width, QWidget *parent)
    : QWidget(parent), m_record(record), m_width(width) {
  setObjectName(QStringLiteral("record-type-icon"));
  m_kind = recordIconKind(record, &m_unreadable);
  if (m_kind) {
    setAccessibleName(records::enterpriseRecordKindLabel(*m_kind));
  } else if (!m_unreadable) {
    setAccessibleName(files::fileIconStyle(QStringLiteral("记录.docx")).label);
  }
  setFixedSize(sizeHint());
}

// Rounds up so that the drawing fits: width 24 gives 26.67 and so 27 pixels, while paintEvent
// still draws 26.67 high and keeps the ratio.
QSize EnterpriseRecordTypeIcon::sizeHint() const { return QSize(m_width, int(std::ceil(heightFor(m_width)))); }

void EnterpriseRecordTypeIcon::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const QRectF box(0, 0, m_width, heightFor(m_width));
  if (m_kind) {
    paintRecordTypeIcon(painter, box, *m_kind);
  } else if (!m_unreadable) {
    paintRecordIcon(painter, box, m_record);
  }
}

}  // namespace veltro::business
