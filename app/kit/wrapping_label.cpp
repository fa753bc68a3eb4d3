/*
 * Lays out and draws a label's plain text itself, leaving the frame and box to QFrame. Size
 * queries, painting and mouse hits all go through one cached QTextLayout, rebuilt when the text or
 * the width asked for differs; a font or style change has to drop it explicitly. The selection is
 * a pair of positions in text(), -1 for none, so it survives a new wrap at another width. Mouse
 * and key handlers move that pair and repaint.
 */
#include "kit/wrapping_label.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLine>

#include <algorithm>
#include <cmath>

namespace veltro::kit {

namespace {

// What frame, margins and style sheet padding take around the text.
QMargins chromeOf(const QWidget *w) {
  // Both right edges are inclusive, so the difference is exact: a rect from 0 to 99 with contents
  // from 8 to 91 gives 8 on each side.
  const QRect r = w->rect();
  const QRect c = w->contentsRect();
  return {c.left() - r.left(), c.top() - r.top(), r.right() - c.right(), r.bottom() - c.bottom()};
}

}  // namespace

WrappingLabel::WrappingLabel(QWidget *parent) : QLabel(parent) {
  QLabel::setTextFormat(Qt::PlainText);
  // The walkers and styles know a wrapping label; the wrapping itself is done here.
  QLabel::setWordWrap(true);
  // QLabel's own text interaction stays off, since the selection is kept here; the click focus set
  // next is what brings Ctrl+C and Ctrl+A to keyPressEvent.
  setTextInteractionFlags(Qt::NoTextInteraction);
  setFocusPolicy(Qt::ClickFocus);
  setCursor(Qt::IBeamCursor);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

WrappingLabel::~WrappingLabel() = default;

void WrappingLabel::setText(const QString &text) {
  // Setting the same text again keeps the selection and the layout.
  if (text == QLabel::text()) return;
  QLabel::setText(text);
  // Old positions could lie past the end of the new text.
  m_anchor = m_cursor = -1;
  invalidate();
}

void WrappingLabel::invalidate() {
  m_layout.reset();
  m_layoutWidth = -1;
  m_naturalWidth = -1;
  updateGeometry();
  update();
}

const QTextLayout &WrappingLabel::layoutFor(int textWidth) const {
  textWidth = std::max(1, textWidth);
  // The text is compared too, so a size query made after the text changed but before invalidate()
  // never gets old lines. The returned reference holds only until a call with another width or
  // text.
  if (m_layout && m_layoutWidth == textWidth && m_layoutText == text()) return *m_layout;
  QString shown = text();
  // QTextLayout starts a new line at a line separator, not at a newline character.
  shown.replace(QLatin1Char('\n'), QChar::LineSeparator);  // same length: positions stay those of text()
  m_layout = std::make_unique<QTextLayout>(shown, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  m_layout->setTextOption(option);
  m_layout->setCacheEnabled(true);
  m_layout->beginLayout();
  qreal y = 0;
  for (QTextLine line = m_layout->createLine(); line.isValid(); line = m_layout->createLine()) {
    line.setLineWidth(textWidth);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  m_layout->endLayout();
  m_layoutWidth = textWidth;
  m_layoutText = text();
  return *m_layout;
}

int WrappingLabel::textHeight(int textWidth) const {
  if (text().isEmpty()) return 0;
  return int(std::ceil(layoutFor(textWidth).boundingRect().height()));
}

int WrappingLabel::naturalWidth() const {
  if (m_naturalWidth < 0 || m_naturalText != text()) {
    m_naturalText = text();
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const QString &line : text().split(QLatin1Char('\n'))) widest = std::max(widest, metrics.horizontalAdvance(line));
    // The advance is rounded to whole pixels: a line really 80.4 wide reports 80 and would wrap
    // there, while 81 holds it.
    m_naturalWidth = widest + 1;
  }
  return m_naturalWidth;
}

QSize WrappingLabel::sizeHint() const {
  const QMargins chrome = chromeOf(this);
  const int width = naturalWidth() + chrome.left() + chrome.right();
  return {width, heightForWidth(width)};
}

QSize WrappingLabel::minimumSizeHint() const {
  // A character or two across: any width is enough, the height follows.
  const QMargins chrome = chromeOf(this);
  const int width = std::min(naturalWidth(), 2 * QFontMetrics(font()).averageCharWidth()) + chrome.left() + chrome.right();
  return {width, QFontMetrics(font()).height() + chrome.top() + chrome.bottom()};
}

int WrappingLabel::heightForWidth(int width) const {
  const QMargins chrome = chromeOf(this);
  // Laid out in an aligning layout the label gets no more than its hint and its maximum: the lines
  // of that width.
  width = std::min(width, maximumWidth());
  // With 4 px of chrome on each side, a maximum of 200 and a natural width of 300, a width of 500
  // becomes 200 and the text is measured at 192.
  const int textWidth = std::min(width - chrome.left() - chrome.right(), naturalWidth());
  // Empty text measures 0, yet the label keeps the height of one line.
  const int lines = std::max(textHeight(textWidth), QFontMetrics(font()).height());
  return lines + chrome.top() + chrome.bottom();
}

void WrappingLabel::paintEvent(QPaintEvent *event) {
  // The frame and style sheet box as QLabel draws them; the text is laid out here.
  QFrame::paintEvent(event);
  if (text().isEmpty()) return;
  QPainter painter(this);
  const QRect box = contentsRect();
  // cursorAt() uses this same width, so a click lands on the line that is drawn there.
  const QTextLayout &layout = layoutFor(box.width());
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
  QList<QTextLayout::FormatRange> selections;
  if (m_anchor >= 0 && m_cursor >= 0 && m_anchor != m_cursor) {
    QTextLayout::FormatRange range;
    // A drag may run backwards: anchor 9 and cursor 4 give start 4, length 5.
    range.start = std::min(m_anchor, m_cursor);
    range.length = std::abs(m_cursor - m_anchor);
    range.format.setBackground(palette().brush(QPalette::Highlight));
    range.format.setForeground(palette().brush(QPalette::HighlightedText));
    selections << range;
  }
  layout.draw(&painter, box.topLeft(), selections);
}

int WrappingLabel::cursorAt(const QPoint &pos) const {
  const QRect box = contentsRect();
  const QTextLayout &layout = layoutFor(box.width());
  const QPointF local = pos - box.topLeft();
  if (layout.lineCount() == 0) return 0;
  if (local.y() < 0) return 0;
  for (int i = 0; i < layout.lineCount(); ++i) {
    const QTextLine line = layout.lineAt(i);
    if (local.y() < line.y() + line.height()) return line.xToCursor(local.x());
  }
  return int(text().size());
}

void WrappingLabel::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) return QLabel::mousePressEvent(event);
  // Anchor and cursor on one position mean nothing is selected, so a plain click clears the
  // selection.
  m_anchor = m_cursor = cursorAt(event->position().toPoint());
  m_selecting = true;
  update();
  event->accept();
}

void WrappingLabel::mouseMoveEvent(QMouseEvent *event) {
  if (!m_selecting) return QLabel::mouseMoveEvent(event);
  m_cursor = cursorAt(event->position().toPoint());
  update();
  event->accept();
}

void WrappingLabel::mouseReleaseEvent(QMouseEvent *event) {
  if (!m_selecting) return QLabel::mouseReleaseEvent(event);
  m_selecting = false;
  // The selection clipboard exists on X11, for instance, where a middle click pastes it; the
  // ordinary clipboard changes only on Copy.
  if (const QString selected = selectedText(); !selected.isEmpty() && QApplication::clipboard()->supportsSelection()) {
    QApplication::clipboard()->setText(selected, QClipboard::Selection);
  }
  event->accept();
}

void WrappingLabel::mouseDoubleClickEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) return QLabel::mouseDoubleClickEvent(event);
  // The first click's release has already ended the drag, so moves before the second release do
  // not shrink this selection.
  selectAll();
  event->accept();
}

void WrappingLabel::selectAll() {
  m_anchor = 0;
  m_cursor = int(text().size());
  update();
}

QString WrappingLabel::selectedText() const {
  if (m_anchor < 0 || m_cursor < 0 || m_anchor == m_cursor) return {};
  return text().mid(std::min(m_anchor, m_cursor), std::abs(m_cursor - m_anchor));
}

void WrappingLabel::keyPressEvent(QKeyEvent *event) {
  if (event->matches(QKeySequence::Copy)) {
    const QString selected = selectedText();
    // Copy with nothing selected leaves the clipboard as it was.
    if (!selected.isEmpty()) QApplication::clipboard()->setText(selected);
    event->accept();
    return;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    selectAll();
    event->accept();
    return;
  }
  QLabel::keyPressEvent(event);
}

void WrappingLabel::changeEvent(QEvent *event) {
  QLabel::changeEvent(event);
  // The font is not part of the check in layoutFor(), so without this the old lines and sizes
  // would stay.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) invalidate();
}

void WrappingLabel::resizeEvent(QResizeEvent *event) {
  QLabel::resizeEvent(event);
  // Only a repaint is needed: layoutFor() notices the new width by itself.
  update();
}

}  // namespace veltro::kit
