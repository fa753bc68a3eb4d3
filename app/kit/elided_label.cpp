#include "kit/elided_label.h"

#include <QEvent>
#include <QTextLayout>

namespace veltro::kit {

ElidedLabel::ElidedLabel(int maxLines, QWidget *parent) : QLabel(parent), m_maxLines(std::max(1, maxLines)) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  policy.setHeightForWidth(m_maxLines > 1);
  setSizePolicy(policy);
}

void ElidedLabel::setFullText(const QString &text) {
  // The same text shows as it did: no new layout (long lists set every row's texts on a refresh).
  if (text == m_full) return;
  m_full = text;
  refresh();
  updateGeometry();
}

void ElidedLabel::setMaxLinesAndText(int maxLines, const QString &text) {
  maxLines = std::max(1, maxLines);
  if (maxLines != m_maxLines) {
    m_maxLines = maxLines;
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(m_maxLines > 1);
    setSizePolicy(policy);
    m_full = text;
    refresh();
    updateGeometry();
    return;
  }
  setFullText(text);
}

std::pair<QString, int> ElidedLabel::layoutFor(int width) const {
  if (m_full.isEmpty() || width <= 0) return {m_full, m_full.isEmpty() ? 0 : 1};
  const QFontMetrics metrics(font());
  if (m_maxLines == 1) return {metrics.elidedText(m_full.simplified(), Qt::ElideRight, width), 1};
  QTextLayout layout(m_full, font());
  layout.beginLayout();
  QStringList lines;
  int consumed = 0;
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    if (lines.size() == m_maxLines - 1) {
      // The last allowed line takes the rest, cut with an ellipsis when it does not fit.
      const QString rest = m_full.mid(consumed).simplified();
      lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
      consumed = m_full.size();
      break;
    }
    lines.append(m_full.mid(line.textStart(), line.textLength()).trimmed());
    consumed = line.textStart() + line.textLength();
  }
  layout.endLayout();
  return {lines.join(QLatin1Char('\n')), std::max(1, int(lines.size()))};
}

void ElidedLabel::refresh() {
  const auto [shown, count] = layoutFor(contentsRect().width());
  Q_UNUSED(count);
  QString plain = shown;
  plain.replace(QLatin1Char('\n'), QString());
  m_elided = plain != QString(m_full).remove(QLatin1Char('\n')) && shown.contains(QChar(0x2026));
  QLabel::setText(shown);
  setToolTip(m_elided ? m_full : QString());
}

int ElidedLabel::heightForWidth(int width) const {
  const int margins = contentsMargins().top() + contentsMargins().bottom();
  if (m_maxLines == 1) return margins + fontMetrics().lineSpacing();
  const int lines = layoutFor(width - contentsMargins().left() - contentsMargins().right()).second;
  return margins + std::max(1, lines) * fontMetrics().lineSpacing();
}

QSize ElidedLabel::sizeHint() const {
  const int width = std::min(fontMetrics().horizontalAdvance(m_full), 320) + 1;
  return {width, heightForWidth(width)};
}

QSize ElidedLabel::minimumSizeHint() const {
  return {fontMetrics().horizontalAdvance(QChar(0x2026)) * 2, fontMetrics().lineSpacing()};
}

void ElidedLabel::resizeEvent(QResizeEvent *event) {
  QLabel::resizeEvent(event);
  refresh();
}

void ElidedLabel::changeEvent(QEvent *event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    refresh();
    updateGeometry();
  }
}

}  // namespace veltro::kit
