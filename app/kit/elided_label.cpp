/*
 * Fits a plain text into a limited number of lines and ends the last one with an ellipsis when it
 * is cut. New text, a resize and a font or style change all lead to refresh, which lays the text
 * out at the current contents width and hands the result to QLabel. With several lines the height
 * queries run the same layout, so the height asked for matches the lines drawn.
 */
#include "kit/elided_label.h"

#include <QEvent>
#include <QTextLayout>

namespace veltro::kit {

ElidedLabel::ElidedLabel(int maxLines, QWidget *parent) : QLabel(parent), m_maxLines(std::max(1, maxLines)) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  // Ignored lets the parent layout make the label narrower than its text, which is when the cut is
  // needed.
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
  // A new limit changes the layout even for the same text, so this branch goes around the early
  // return in setFullText.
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
  // Without a usable width the text stays whole and counts as one line.
  if (m_full.isEmpty() || width <= 0) return {m_full, m_full.isEmpty() ? 0 : 1};
  const QFontMetrics metrics(font());
  if (m_maxLines == 1) return {metrics.elidedText(m_full.simplified(), Qt::ElideRight, width), 1};
  // Each of its own lines (QTextLayout does not break at '\n', though the label draws it) wraps on
  // its own; the last allowed line takes the rest.
  const QStringList paragraphs = m_full.split(QLatin1Char('\n'));
  QStringList lines;
  const auto lastLine = [&](int paragraph, int from) {
    QString rest = paragraphs.at(paragraph).mid(from);
    // Later paragraphs join the rest with spaces: with two lines allowed, paragraphs a, b and c
    // show as "a" and then "b c".
    for (int next = paragraph + 1; next < paragraphs.size(); ++next) rest += QLatin1Char(' ') + paragraphs.at(next);
    lines.append(metrics.elidedText(rest.simplified(), Qt::ElideRight, width));
  };
  for (int p = 0; p < paragraphs.size(); ++p) {
    const QString &text = paragraphs.at(p);
    if (lines.size() == m_maxLines - 1) {
      lastLine(p, 0);
      break;
    }
    if (text.isEmpty()) {
      lines.append(QString());
      continue;
    }
    QTextLayout layout(text, font());
    layout.beginLayout();
    bool ended = false;
    while (true) {
      QTextLine line = layout.createLine();
      if (!line.isValid()) break;
      line.setLineWidth(width);
      // Only the last allowed line is left, so the wrapped piece is dropped and everything from
      // its start is elided as one line.
      if (lines.size() == m_maxLines - 1) {
        lastLine(p, line.textStart());
        ended = true;
        break;
      }
      lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    if (ended) break;
  }
  return {lines.join(QLatin1Char('\n')), std::max(1, int(lines.size()))};
}

void ElidedLabel::refresh() {
  const auto [shown, count] = layoutFor(contentsRect().width());
  Q_UNUSED(count);
  QString plain = shown;
  plain.replace(QLatin1Char('\n'), QString());
  // Both tests are needed: collapsed spaces alone also change the text, and an ellipsis may be the
  // text's own.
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
  // A text 100 pixels wide asks for 101; one of 900 asks for 321 and is wrapped or cut.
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
