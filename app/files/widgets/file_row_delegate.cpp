/*
 * Measures and paints one row of a file list straight from the model's roles; the only state of
 * its own is the reserve at the row's end. Painting works from both ends inward: the leading glyph
 * moves the left edge, the trailing element and the two columns move the right edge, and title and
 * subtitle get what is left between them. The size calculation adds up the same widths, so a
 * change to the layout has to be made in both. The check box and column rectangles are computed
 * from the whole row, which lets other code find them without painting.
 */
#include "files/widgets/file_row_delegate.h"

#include "files/widgets/file_type_icon.h"
#include "kit/glyphs.h"
#include "kit/icons.h"
#include "kit/tokens.h"

#include <QPainter>
#include <QPainterPath>

namespace veltro::files {

using namespace file_rows;

namespace {

constexpr int kIconWidth = 30;
constexpr int kIconHeight = 33;  // 30 x 40 / 36
constexpr int kGap = 12;
constexpr int kTrailingWidth = 24;
constexpr int kProgressWidth = 96;

void paintFolder(QPainter &painter, const QRectF &box, const QColor &color) {
  // A folder: the tab at the top left, then the body.
  const qreal w = box.width();
  const qreal h = box.height() * 0.72;
  // The body's top is the tab's top; the shoulder right of the tab lies 0.12 h lower. In the 28 x
  // 27 box that paintContent passes, h is 19.44, so the shape reaches from about 7.4 above the
  // centre to 9.7 below it.
  const QRectF body(box.left(), box.center().y() - h / 2 + h * 0.12, w, h * 0.88);
  QPainterPath path;
  path.moveTo(body.left(), body.top());
  path.lineTo(body.left() + w * 0.38, body.top());
  path.lineTo(body.left() + w * 0.46, body.top() + h * 0.12);
  path.lineTo(body.right(), body.top() + h * 0.12);
  path.lineTo(body.right(), body.bottom());
  path.lineTo(body.left(), body.bottom());
  path.closeSubpath();
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawPath(path);
}

void paintDirectory(QPainter &painter, const QRectF &box, const QColor &color) {
  // A small tree: a root node and two branches.
  painter.setPen(QPen(color, 2.0));
  painter.setBrush(color);
  const qreal s = std::min(box.width(), box.height());
  const QPointF root(box.left() + s * 0.25, box.top() + s * 0.25);
  const QPointF a(box.left() + s * 0.72, box.top() + s * 0.5);
  const QPointF b(box.left() + s * 0.72, box.top() + s * 0.8);
  // The trunk runs from the root straight down to the height of the lower branch, and both arms
  // leave it sideways. With a 24 x 23 box s is 23 and the dots have a radius of 2.3.
  painter.drawLine(root, QPointF(root.x(), b.y()));
  painter.drawLine(QPointF(root.x(), a.y()), a);
  painter.drawLine(QPointF(root.x(), b.y()), b);
  const qreal r = s * 0.1;
  painter.drawEllipse(root, r, r);
  painter.drawEllipse(a, r, r);
  painter.drawEllipse(b, r, r);
}

void paintCheck(QPainter &painter, const QRect &box, bool checked, bool enabled, const kit::ColorScheme &c) {
  QColor fill = checked ? c.primary : QColor(Qt::transparent);
  QColor border = checked ? c.primary : c.onSurfaceVariant;
  if (!enabled) {
    // An unchecked box must keep alpha 0: its fill is transparent black, and the disabled alpha
    // would turn it into a grey film.
    fill.setAlpha(checked ? kit::tokens::kDisabledAlpha : 0);
    border.setAlpha(kit::tokens::kDisabledAlpha);
  }
  painter.setPen(QPen(border, 2.0));
  painter.setBrush(fill);
  // The pen is 2 wide and centred on its path, so the inset of 1 keeps the outline inside the box.
  painter.drawRoundedRect(QRectF(box).adjusted(1, 1, -1, -1), 3, 3);
  if (checked) kit::paintGlyph(painter, QRectF(box).adjusted(2, 2, -2, -2), kit::Glyph::Check, c.onPrimary);
}

}  // namespace

FileRowDelegate::FileRowDelegate(QObject *parent) : kit::RowDelegate(parent) {
  setProperty("veltro.elides", true);
}

QList<int> FileRowDelegate::measuredRoles() const {
  return {Qt::DisplayRole, SubtitleRole, LeadingRole, TrailingRole};
}

QRect FileRowDelegate::checkRect(const QRect &row) {
  const int right = row.right() - kInsetH - kPaddingH;
  const int size = kit::tokens::kCheckBoxSize;
  // Centres the box in the 24-pixel trailing column. QRect::right() is the last pixel inside,
  // hence the + 1: a box of 18 would end 3 pixels before `right`.
  return {right - size + 1 - (kTrailingWidth - size) / 2, row.center().y() - size / 2, size, size};
}

QRect FileRowDelegate::timeColumn(const QRect &row) const {
  const int right = row.right() - kInsetH - kPaddingH - m_reserve;
  // With `right` at 899 this column covers 760 to 899, and sizeColumn, which starts from it,
  // covers 640 to 739.
  return {right - kTimeColumn + 1, row.top(), kTimeColumn, row.height()};
}

QRect FileRowDelegate::sizeColumn(const QRect &row) const {
  const QRect time = timeColumn(row);
  return {time.left() - kColumnGap - kSizeColumn, row.top(), kSizeColumn, row.height()};
}

QSize FileRowDelegate::naturalSize(const QModelIndex &index) const {
  const QString title = index.data(Qt::DisplayRole).toString();
  const QString subtitle = index.data(SubtitleRole).toString();
  const auto trailing = static_cast<Trailing>(index.data(TrailingRole).toInt());
  int width = kIconWidth + kGap + std::max(metrics(kit::TextRole::BodyLarge).horizontalAdvance(title),
                                           metrics(kit::TextRole::BodySmall).horizontalAdvance(subtitle));
  // A progress row counts this block and the next one, 12 + 96 and 12 + 24, so 144 in all.
  if (trailing == Trailing::progress) width += kGap + kProgressWidth;
  if (trailing != Trailing::none) width += kGap + kTrailingWidth;
  if (!index.data(ColumnsRole).toStringList().isEmpty()) width += kGap + kSizeColumn + kColumnGap + kTimeColumn;
  width += m_reserve;
  int height = metrics(kit::TextRole::BodyLarge).height();
  if (!subtitle.isEmpty()) height += 2 + metrics(kit::TextRole::BodySmall).height();
  return {width, std::max(height, kIconHeight)};
}

void FileRowDelegate::paintContent(QPainter *painter, const QRect &full, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const {
  const QRect content = full.adjusted(0, 0, -m_reserve, 0);
  const kit::ColorScheme &c = kit::Theme::current().colors();
  const bool enabled = option.state & QStyle::State_Enabled;
  const QString title = index.data(Qt::DisplayRole).toString();
  const QString subtitle = index.data(SubtitleRole).toString();
  const auto leading = static_cast<Leading>(index.data(LeadingRole).toInt());
  const auto trailing = static_cast<Trailing>(index.data(TrailingRole).toInt());
  const int emphasis = index.data(EmphasisRole).toInt();
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);

  int left = content.left();
  if (leading != Leading::none) {
    const QRectF box(left, content.center().y() - kIconHeight / 2.0, kIconWidth, kIconHeight);
    if (leading == Leading::fileBadge) {
      const FileIconStyle style = fileIconStyle(index.data(IconNameRole).toString());
      paintFileTypeIcon(*painter, box, style.kind, style.accent);
    } else if (leading == Leading::folder) {
      paintFolder(*painter, box.adjusted(1, 3, -1, -3), QColor(kit::tokens::kFileRowDelegateFolder));
    } else {
      paintDirectory(*painter, box.adjusted(3, 5, -3, -5), c.primary);
    }
    left += kIconWidth + kGap;
  }

  int right = content.right();
  if (trailing == Trailing::check) {
    QRect row = option.rect;
    // Taken from the whole row and not from `content`, so the painted box is the one a hit test
    // with checkRect finds.
    const QRect box = checkRect(row);
    paintCheck(*painter, box, index.data(CheckedRole).toBool(), enabled, c);
    right = box.left() - kGap;
  } else if (trailing == Trailing::chevron) {
    const QRect box(content.right() - 20 + 1, content.center().y() - 10, 20, 20);
    kit::paintLineIcon(*painter, box, kit::Icon::ChevronRight, c.onSurfaceVariant);
    right = box.left() - kGap;
  } else if (trailing == Trailing::progress || trailing == Trailing::badge) {
    const QString badge = index.data(BadgeRole).toString();
    if (!badge.isEmpty()) {
      // The text's width plus 2 spare pixels, but at most a third of the content: in 300 pixels a
      // text of 130 is elided to 100.
      const int w = std::min(metrics(kit::TextRole::LabelMedium).horizontalAdvance(badge) + 2, content.width() / 3);
      const QRect box(content.right() - w + 1, content.top(), w, content.height());
      painter->setFont(font(kit::TextRole::LabelMedium));
      painter->setPen(c.onSurfaceVariant);
      painter->drawText(box, Qt::AlignRight | Qt::AlignVCenter,
                        metrics(kit::TextRole::LabelMedium).elidedText(badge, Qt::ElideRight, w));
      right = box.left() - kGap;
    }
    if (trailing == Trailing::progress) {
      const double progress = index.data(ProgressRole).toDouble();
      // Stands left of the badge if there is one, otherwise at the end of the content. With
      // `right` at 499 the bar starts at 404, and the texts must then end by 392.
      const QRectF bar(right - kProgressWidth + 1, content.center().y() - 2, kProgressWidth, 4);
      painter->setPen(Qt::NoPen);
      painter->setBrush(c.surfaceContainerHighest);
      painter->drawRoundedRect(bar, 2, 2);
      painter->setBrush(c.primary);
      // From 0 up the value is a share of the bar, capped at 1: 0.25 fills 24 of the 96 pixels.
      // Below 0 a fixed block of 40 percent stands in the middle instead.
      if (progress >= 0) {
        painter->drawRoundedRect(QRectF(bar.left(), bar.top(), bar.width() * std::clamp(progress, 0.0, 1.0), bar.height()), 2, 2);
      } else {
        painter->drawRoundedRect(QRectF(bar.left() + bar.width() * 0.3, bar.top(), bar.width() * 0.4, bar.height()), 2, 2);
      }
      right = static_cast<int>(bar.left()) - kGap;
    }
  }

  if (const QStringList columns = index.data(ColumnsRole).toStringList(); columns.size() == 2) {
    // Both functions take off the reserve themselves, so they get option.rect; with `content` it
    // would be taken off twice. The intersection cuts what would stick out of a narrow row.
    const QRect size = sizeColumn(option.rect).intersected(content);
    const QRect time = timeColumn(option.rect).intersected(content);
    painter->setFont(font(kit::TextRole::BodySmall));
    painter->setPen(c.onSurfaceVariant);
    painter->drawText(size, Qt::AlignRight | Qt::AlignVCenter,
                      metrics(kit::TextRole::BodySmall).elidedText(columns.at(0), Qt::ElideRight, size.width()));
    painter->drawText(time, Qt::AlignLeft | Qt::AlignVCenter,
                      metrics(kit::TextRole::BodySmall).elidedText(columns.at(1), Qt::ElideRight, time.width()));
    // A trailing element may already have moved `right` further in, so the columns can lower it
    // but not raise it.
    right = std::min(right, size.left() - kGap);
  }

  const int width = std::max(0, right - left + 1);
  const int titleHeight = metrics(kit::TextRole::BodyLarge).height();
  const int subtitleHeight = subtitle.isEmpty() ? 0 : 2 + metrics(kit::TextRole::BodySmall).height();
  // Centres both lines as one block. With a title 20 high and a subtitle 16 high the block is 38,
  // the title starts 19 above the centre and the subtitle 22 below the title's top.
  const int top = content.center().y() - (titleHeight + subtitleHeight) / 2;
  QColor titleColor = emphasis == 2 ? c.onSurfaceVariant : c.onSurface;
  if (!enabled) titleColor.setAlpha(kit::tokens::kDisabledAlpha * 2);
  // Ends the font, pen and antialiasing changes, so drawLine starts with the painter as it was
  // handed in. A return added between save() and this line would leave the painter's state stack
  // unbalanced.
  painter->restore();
  drawLine(painter, QRect(left, top, width, titleHeight), title, kit::TextRole::BodyLarge, titleColor);
  if (!subtitle.isEmpty()) {
    drawLine(painter, QRect(left, top + titleHeight + 2, width, subtitleHeight - 2), subtitle, kit::TextRole::BodySmall,
             emphasis == 1 ? c.error : c.onSurfaceVariant);
  }
}

}  // namespace veltro::files
