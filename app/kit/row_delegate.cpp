/*
 * Sizes and paints the rows of an item view, leaving the content to paintContent, naturalSize and
 * heightForWidth. sizeHint keeps a measure for each key until forget or forgetAll drops it. paint
 * fills the background, sets the key and origin of the row, runs paintContent and draws the focus
 * ring last. Text that drawLine or drawWrapped had to cut is recorded under that key, where
 * helpEvent finds it to show in full as a tooltip.
 */
#include "kit/row_delegate.h"

#include <QTextLayout>

#include "kit/focus_ring.h"
#include "foundation/lists/keyed_list_model.h"
#include "kit/kit_log.h"
#include "kit/tokens.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QTextLayout>
#include <QToolTip>

#include <exception>

namespace veltro::kit {

namespace {

// The space on one side between the row's edge and its content: the inset around the painted box
// plus the padding inside it.
constexpr int kSpanH = RowDelegate::kInsetH + RowDelegate::kPaddingH;
constexpr int kSpanV = RowDelegate::kInsetV + RowDelegate::kPaddingV;

}  // namespace

RowDelegate::RowDelegate(QObject *parent) : QAbstractItemDelegate(parent) {}

QString RowDelegate::keyOf(const QModelIndex &index) {
  const QVariant key = index.data(KeyRole);
  // A model without keys is measured by row; its view forgets the measures when rows shift.
  return key.isValid() ? key.toString() : QStringLiteral("\x01") + QString::number(index.row());
}

int RowDelegate::contentWidth(const QStyleOptionViewItem &option) {
  const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
  const int width = view ? view->viewport()->width() : option.rect.width();
  // Both sides are taken off, and a view narrower than they are gives 0, never a negative width.
  return std::max(0, width - 2 * kSpanH);
}

void RowDelegate::forget(const QString &key) {
  m_measures.remove(key);
  m_elided.remove(key);
}

void RowDelegate::forgetAll() {
  m_measures.clear();
  m_elided.clear();
}

bool RowDelegate::changesSize(const QList<int> &roles) const {
  // In Qt's dataChanged an empty role list means that anything may have changed. A delegate that
  // names no measured roles is treated the same way.
  if (roles.isEmpty()) return true;
  const QList<int> measured = measuredRoles();
  if (measured.isEmpty()) return true;
  for (const int role : roles) {
    if (measured.contains(role)) return true;
  }
  return false;
}

int RowDelegate::heightForWidth(const QModelIndex &, QSize natural, int) const { return natural.height(); }

QSize RowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
  const int width = contentWidth(option);
  // This is a reference into the cache, so naturalSize and heightForWidth must not call forget or
  // forgetAll.
  Measure &measure = m_measures[keyOf(index)];
  // Measures are application code run inside the view's layout: a failure must not escape it.
  try {
    if (!measure.natural.isValid()) {
      measure.natural = naturalSize(index);
      // No content width is -1, so a new natural size always leads to a new height. A change of
      // width alone reruns just heightForWidth.
      measure.width = -1;
    }
    if (measure.width != width) {
      measure.height = heightForWidth(index, measure.natural, width);
      measure.width = width;
    }
  } catch (const std::exception &e) {
    qCWarning(lcKit) << "measuring a row failed:" << e.what();
  } catch (...) {
    qCWarning(lcKit) << "measuring a row failed";
  }
  // A measure that threw still yields a usable size from the last known height. What failed stays
  // marked as missing or stale, so the next call tries it again.
  return {width + 2 * kSpanH, std::max(0, measure.height) + 2 * kSpanV};
}

void RowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
  const ColorScheme &c = Theme::current().colors();
  const QRect row = option.rect;
  const QRectF box = QRectF(row).adjusted(kInsetH, kInsetV, -kInsetH, -kInsetV);
  const bool enabled = option.state & QStyle::State_Enabled;
  const bool selected = option.state & QStyle::State_Selected;
  const bool hovered = enabled && (option.state & QStyle::State_MouseOver);
  // The view marks its current row while it has the focus; the ring shows while the keyboard is
  // in use, as the window's ring does.
  const bool current = (option.state & QStyle::State_HasFocus) && FocusRing::keyboardInUse();
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  if (selected || hovered) {
    // A row that is only hovered gets a faint tint, a selected one the container colour, and one
    // that is both a blend of the two.
    QColor fill = withAlpha(c.onSurface, tokens::kHoverAlpha);
    if (selected) fill = hovered ? blend(c.secondaryContainer, c.onSurface, tokens::kHoverAlpha) : c.secondaryContainer;
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(box, tokens::kRadiusInput, tokens::kRadiusInput);
  }
  // Set before paintContent, because drawLine and drawWrapped file their cut texts under this key
  // and relative to this origin. The old records go first, or each repaint would add duplicates.
  m_paintingKey = keyOf(index);
  m_paintingOrigin = row.topLeft();
  m_elided.remove(m_paintingKey);
  try {
    paintContent(painter, row.adjusted(kSpanH, kSpanV, -kSpanH, -kSpanV), option, index);
  } catch (const std::exception &e) {
    qCWarning(lcKit) << "painting a row failed:" << e.what();
  } catch (...) {
    qCWarning(lcKit) << "painting a row failed";
  }
  if (current) {
    // A pen paints half its width on each side of the path, so moving the path in by that half
    // keeps the ring inside the box.
    const qreal half = tokens::kFocusRingWidth / 2.0;
    painter->setPen(QPen(c.primary, tokens::kFocusRingWidth));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(box.adjusted(half, half, -half, -half), tokens::kRadiusInput, tokens::kRadiusInput);
  }
  painter->restore();
}

void RowDelegate::drawLine(QPainter *painter, const QRect &rect, const QString &text, TextRole role,
                           const QColor &color) const {
  const QFontMetrics &fm = metrics(role);
  painter->setFont(font(role));
  painter->setPen(color);
  if (fm.horizontalAdvance(text) <= rect.width()) {
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    return;
  }
  // Stored relative to the row, so the record survives scrolling: a line at y 110 in a row at 100
  // is kept at 10 and still matches when the row moves to 40.
  m_elided[m_paintingKey].append({rect.translated(-m_paintingOrigin), text});
  painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    fm.elidedText(text, Qt::ElideRight, rect.width()));
}

QStringList RowDelegate::wrappedLines(const QString &text, TextRole role, int width, int maxLines) const {
  QStringList lines;
  if (text.isEmpty() || width <= 0 || maxLines <= 0) return lines;
  const QFontMetrics &fm = metrics(role);
  QTextLayout layout(text, font(role));
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  while (lines.size() < maxLines) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // The line has no length until it is given a width, so this comes before textLength is read.
    line.setLineWidth(width);
    if (lines.size() == maxLines - 1) {
      // The last allowed line takes all the text that is left, not just its own part, and elides
      // it. With maxLines 2, the second line holds everything after the first break; a rest that
      // fits stays as it is.
      lines.append(fm.elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
      break;
    }
    lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
  }
  layout.endLayout();
  return lines;
}

int RowDelegate::drawWrapped(QPainter *painter, const QRect &rect, const QString &text, TextRole role,
                             const QColor &color, int maxLines) const {
  const QStringList lines = wrappedLines(text, role, rect.width(), maxLines);
  const int h = metrics(role).height();
  painter->setFont(font(role));
  painter->setPen(color);
  for (int i = 0; i < lines.size(); ++i) {
    painter->drawText(QRect(rect.left(), rect.top() + i * h, rect.width(), h),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, lines.at(i));
  }
  // An ellipsis at the end that the text itself lacks shows that something was cut. The record
  // then covers the whole block, so pointing at any of its lines brings up the full text.
  if (!lines.isEmpty() && lines.last().endsWith(QChar(0x2026)) && !text.endsWith(QChar(0x2026))) {
    m_elided[m_paintingKey].append({QRect(rect.topLeft(), QSize(rect.width(), h * lines.size())).translated(-m_paintingOrigin), text});
  }
  return h * static_cast<int>(lines.size());
}

bool RowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                            const QModelIndex &index) {
  if (event && view && index.isValid() && event->type() == QEvent::ToolTip) {
    // constFind adds no entry for a row without cut text, as operator[] would.
    const auto lines = m_elided.constFind(keyOf(index));
    if (lines != m_elided.cend()) {
      // The pointer is moved into the row's own coordinates, the ones the records use. The
      // rectangle goes back to viewport coordinates for showText, which hides the tooltip once the
      // pointer leaves it.
      const QPoint at = event->pos() - option.rect.topLeft();
      for (const Elided &line : *lines) {
        if (!line.rect.contains(at)) continue;
        QToolTip::showText(event->globalPos(), line.text, view->viewport(), line.rect.translated(option.rect.topLeft()));
        return true;
      }
    }
  }
  return QAbstractItemDelegate::helpEvent(event, view, option, index);
}

const QFont &RowDelegate::font(TextRole role) const {
  // Each role's font and metrics are built on first use and kept together, so measuring and
  // painting work from the same font.
  std::optional<FontCache> &cached = m_fonts.at(static_cast<std::size_t>(role));
  if (!cached) {
    const QFont font = Theme::current().font(role);
    cached = FontCache{font, QFontMetrics(font)};
  }
  return cached->font;
}

const QFontMetrics &RowDelegate::metrics(TextRole role) const {
  (void)font(role);
  return m_fonts.at(static_cast<std::size_t>(role))->metrics;
}

}  // namespace veltro::kit
