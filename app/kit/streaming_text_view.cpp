/*
 * Text handed in gathers in m_pending and reaches the StreamingMarkdown in applyPending, which
 * runs on a FrameBatcher frame and asks for another one while text is left over. The Change a step
 * returns goes to applyChange, which repaints and, for a new height, also tells the layout.
 * heightForWidth, resizeEvent and paintEvent all set the width of the one mutable m_markdown, so
 * the last width asked for is the one laid out. The mouse handlers look up links and positions in
 * that same layout and keep the selection as an anchor and a moving end.
 */
#include "kit/streaming_text_view.h"

#include "kit/frame_batcher.h"
#include "kit/kit_log.h"

#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QToolTip>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <exception>

namespace veltro::kit {

namespace {

// How much new text one frame renders and lays out: about 6 ms of Markdown in a Release build. A
// longer text (a long reply shown at once) comes over several frames, the top first, so the window
// never waits for the whole of it.
constexpr qsizetype kSliceChars = 2048;

// Where the slice of `text` from `from` ends: after the last blank line in its second half, so that
// whole blocks go together, else at the slice's length (never between the halves of a surrogate pair).
qsizetype sliceEnd(const QString &text, qsizetype from) {
  // From 0 in a text of 5,000 characters the limit is 2048. The search starts at 2046 so that both
  // newlines of a match fit in the slice: a blank line at 1500 ends it at 1502. One at 900 is
  // below 1024, so the cut falls at 2048, or at 2047 when the character there is the first half of
  // a surrogate pair.
  const qsizetype limit = from + kSliceChars;
  if (limit >= text.size()) return text.size();
  const qsizetype blank = text.lastIndexOf(u"\n\n", limit - 2);
  if (blank >= from + kSliceChars / 2) return blank + 2;
  return text.at(limit - 1).isHighSurrogate() ? limit - 1 : limit;
}

}  // namespace

StreamingTextView::StreamingTextView(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("streamingTextView"));
  setAccessibleName(QStringLiteral("文本内容"));
  setFocusPolicy(Qt::StrongFocus);
  // Moves must arrive with no button down, or the pointing-hand cursor over links would not show.
  setMouseTracking(true);
  setCursor(Qt::IBeamCursor);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  m_batcher = new FrameBatcher(this);
  connect(m_batcher, &FrameBatcher::frame, this, &StreamingTextView::applyPending);
}

StreamingTextView::~StreamingTextView() = default;

void StreamingTextView::setText(const QString &text) {
  // Assigning drops the fragments still waiting. Those appended after this join the new text,
  // because m_replace stays set until the next frame.
  m_pending = text;
  m_replace = true;
  m_batcher->request();
}

void StreamingTextView::appendText(const QString &fragment) {
  if (fragment.isEmpty()) return;
  m_pending += fragment;
  m_batcher->request();
}

// While a replacement waits, m_pending is the whole text and the shown one no longer counts;
// otherwise it is what follows the shown text.
QString StreamingTextView::text() const { return m_replace ? m_pending : m_markdown.text() + m_pending; }

void StreamingTextView::reloadObjects() { applyChange(m_markdown.reloadObjects()); }

void StreamingTextView::reloadObjects(const std::function<bool(const QString &address)> &changed) {
  applyChange(m_markdown.reloadObjects(changed));
}

bool StreamingTextView::event(QEvent *event) {
  if (event->type() == QEvent::ToolTip) {
    const auto *help = static_cast<QHelpEvent *>(event);
    const QString tip = m_markdown.toolTipAt(help->pos());
    if (tip.isEmpty()) {
      QToolTip::hideText();
      event->ignore();
    } else {
      QToolTip::showText(help->globalPos(), tip, this);
    }
    return true;
  }
  return QWidget::event(event);
}

void StreamingTextView::applyPending() {
  // A frame callback: nothing may escape it.
  try {
    QString pending = std::exchange(m_pending, {});
    StreamingMarkdown::Change change;
    if (std::exchange(m_replace, false)) {
      // What the new text shares with the shown one keeps its blocks; of the rest, one slice now.
      const QString &shown = m_markdown.text();
      // Length of the common prefix: shown "abcd" and new "abxyz" give 2. Only the text past it
      // counts against the slice, so a long unchanged beginning is passed on whole.
      const qsizetype shared = std::mismatch(shown.cbegin(), shown.cend(), pending.cbegin(), pending.cend()).second -
                               pending.cbegin();
      const qsizetype end = sliceEnd(pending, shared);
      // m_replace is already false, so the rest follows as appended text.
      m_pending = pending.mid(end);
      pending.truncate(end);
      change = m_markdown.setText(pending);
      m_selectionFrom = m_selectionTo = {};
    } else {
      const qsizetype end = sliceEnd(pending, 0);
      m_pending = pending.mid(end);
      pending.truncate(end);
      change = m_markdown.appendText(pending);
      // New text can change how the open last block is rendered, so an offset that was valid may
      // now lie past its end.
      m_selectionFrom = m_markdown.clamped(m_selectionFrom);
      m_selectionTo = m_markdown.clamped(m_selectionTo);
    }
    if (!m_pending.isEmpty()) m_batcher->request();  // the rest comes with the next frames
    applyChange(change);
  } catch (const std::exception &error) {
    qCWarning(lcKit) << "Kit: streamed text not applied:" << error.what();
  }
}

void StreamingTextView::applyChange(StreamingMarkdown::Change change) {
  switch (change) {
    case StreamingMarkdown::Change::None:
      return;
    case StreamingMarkdown::Change::SameHeight:
      // Only what lies below the first changed block can look different.
      update(QRect(0, m_markdown.changedTop(), width(), height() - m_markdown.changedTop()));
      return;
    case StreamingMarkdown::Change::NewHeight:
      updateGeometry();
      update(QRect(0, m_markdown.changedTop(), width(), height() - m_markdown.changedTop()));
      Q_EMIT heightChanged(m_markdown.height());
      return;
  }
}

int StreamingTextView::heightForWidth(int width) const {
  m_markdown.setWidth(width);
  return m_markdown.height();
}

QSize StreamingTextView::sizeHint() const {
  // Before a first width there is nothing to wrap to, so the widest unwrapped line is used;
  // heightForWidth then leaves it set for later hints.
  const int width = m_markdown.width() > 0 ? m_markdown.width() : m_markdown.naturalWidth();
  return {width, heightForWidth(width)};
}

QSize StreamingTextView::minimumSizeHint() const { return {0, 0}; }

void StreamingTextView::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  if (m_markdown.setWidth(width()) == StreamingMarkdown::Change::NewHeight) {
    updateGeometry();
    Q_EMIT heightChanged(m_markdown.height());
  }
}

void StreamingTextView::paintEvent(QPaintEvent *event) {
  try {
    // A layout may have asked heightForWidth about another width since the last resize; painting
    // needs the real one.
    m_markdown.setWidth(width());
    QPainter painter(this);
    const auto [from, to] = orderedSelection();
    m_markdown.paint(&painter, QPointF(0, 0), event->rect(), from, to);
  } catch (const std::exception &error) {
    qCWarning(lcKit) << "Kit: streamed text not painted:" << error.what();
  }
}

std::pair<StreamingMarkdown::Position, StreamingMarkdown::Position> StreamingTextView::orderedSelection() const {
  // Dragging upwards leaves the end before the anchor: anchor {2, 5} and end {1, 9} come back as
  // {1, 9}, {2, 5}, the order paint needs.
  if (m_selectionTo < m_selectionFrom) return {m_selectionTo, m_selectionFrom};
  return {m_selectionFrom, m_selectionTo};
}

QString StreamingTextView::selectedText() const {
  const auto [from, to] = orderedSelection();
  return m_markdown.plainText(from, to);
}

void StreamingTextView::selectAll() {
  m_selectionFrom = {};
  m_selectionTo = m_markdown.endPosition();
  update();
}

void StreamingTextView::copy() const {
  const QString text = selectedText();
  if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void StreamingTextView::keyPressEvent(QKeyEvent *event) {
  if (event->matches(QKeySequence::SelectAll)) {
    selectAll();
    event->accept();
    return;
  }
  if (event->matches(QKeySequence::Copy)) {
    copy();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void StreamingTextView::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  m_pressedLink = m_markdown.anchorAt(event->position());
  m_selectionFrom = m_selectionTo = m_markdown.hitTest(event->position());
  m_selecting = true;
  update();
  event->accept();
}

void StreamingTextView::mouseMoveEvent(QMouseEvent *event) {
  if (m_selecting) {
    const StreamingMarkdown::Position to = m_markdown.hitTest(event->position());
    if (to != m_selectionTo) {
      m_selectionTo = to;
      update();
    }
  }
  setCursor(m_markdown.anchorAt(event->position()).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
  event->accept();
}

void StreamingTextView::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton || !m_selecting) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  m_selecting = false;
  // A drag that comes back to the position it began on leaves no selection, so it still counts as
  // a click.
  const QString link = std::exchange(m_pressedLink, {});
  // A click, not a drag, on the link it began on.
  if (!link.isEmpty() && !hasSelection() && m_markdown.anchorAt(event->position()) == link) {
    Q_EMIT linkActivated(link);
  }
  event->accept();
}

}  // namespace veltro::kit
