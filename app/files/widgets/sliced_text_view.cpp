/*
 * Shows a long text piece by piece: setText() inserts the first slice and appendSlices() the rest
 * over later event loop turns. m_next counts the characters already inserted, and m_generation
 * ties a queued turn to its text.
 */
#include "files/widgets/sliced_text_view.h"

#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

namespace veltro::files {

SlicedTextView::SlicedTextView(QWidget *parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  // An undo stack of a read-only view would only hold a second copy of the text.
  document()->setUndoRedoEnabled(false);
}

qsizetype SlicedTextView::sliceEnd(const QString &text, qsizetype from, qsizetype limit) {
  const qsizetype end = std::min(text.size(), from + limit);
  if (end >= text.size()) return text.size();
  // For "ab\ncdef" from 0 with limit 5, the search runs back from index 4, finds the break at 2
  // and returns 3.
  const qsizetype lineBreak = text.lastIndexOf(u'\n', end - 1);
  if (lineBreak >= from) return lineBreak + 1;
  // Stepping back from a split pair must leave at least one character, or appendSlices() would not
  // advance.
  return text.at(end - 1).isHighSurrogate() && end - 1 > from ? end - 1 : end;
}

void SlicedTextView::setText(QString text) {
  ++m_generation;
  m_text = std::move(text);
  m_next = sliceEnd(m_text, 0, kFirstSlice);
  setPlainText(m_text.left(m_next));
  if (isComplete()) {
    Q_EMIT completed();
    return;
  }
  const quint64 generation = m_generation;
  QTimer::singleShot(0, this, [this, generation] {
    // A newer setText() has raised the generation, so this turn belongs to a replaced text.
    if (generation == m_generation) appendSlices();
  });
}

void SlicedTextView::appendSlices() {
  QElapsedTimer turn;
  turn.start();
  QTextCursor end(document());
  end.movePosition(QTextCursor::End);
  // The time is checked after a slice, so even a slow turn makes progress.
  do {
    const qsizetype stop = sliceEnd(m_text, m_next, kSlice);
    end.insertText(QStringView(m_text).sliced(m_next, stop - m_next).toString());
    m_next = stop;
  } while (!isComplete() && turn.elapsed() < kTurnMs);
  if (isComplete()) {
    Q_EMIT completed();
    return;
  }
  const quint64 generation = m_generation;
  QTimer::singleShot(0, this, [this, generation] {
    if (generation == m_generation) appendSlices();
  });
}

}  // namespace veltro::files
