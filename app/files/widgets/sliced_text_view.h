#pragma once

// A read-only plain text view for large files. Laying out a 20 MB text at once keeps the window frozen
// for a second, so the first slice goes in at once (the first screen paints from it) and the rest is
// appended in slices between events, each turn bounded in time. Selection, copy and find work on what
// is in; the view's own cursor and scroll position stay where the reader left them.

#include <QPlainTextEdit>

namespace veltro::files {

class SlicedTextView : public QPlainTextEdit {
  Q_OBJECT

 public:
  // Characters of the first slice: more than a full screen of any window.
  static constexpr qsizetype kFirstSlice = 64 * 1024;
  // Characters per append and the time one event-loop turn may spend appending.
  static constexpr qsizetype kSlice = 32 * 1024;
  static constexpr int kTurnMs = 8;

  explicit SlicedTextView(QWidget *parent = nullptr);

  // Replaces the content; slices of an earlier text still pending are dropped.
  void setText(QString text);
  [[nodiscard]] bool isComplete() const { return m_next >= m_text.size(); }

  // Where a slice that starts at `from` ends: after the last line break within `limit` characters, or
  // at the limit (never between the halves of a surrogate pair) when the slice holds no line break.
  [[nodiscard]] static qsizetype sliceEnd(const QString &text, qsizetype from, qsizetype limit);

 Q_SIGNALS:
  void completed();

 private:
  void appendSlices();

  QString m_text;
  qsizetype m_next = 0;
  quint64 m_generation = 0;
};

}  // namespace veltro::files
