#include "kit/type_ahead.h"

#include <QApplication>

namespace veltro::kit {

namespace {

// True when the text is one letter typed again and again: the search then steps through the rows
// that start with that letter rather than looking for "aaa".
bool oneLetterRepeated(const QString &text) {
  for (const QChar ch : text) {
    if (ch.toCaseFolded() != text.front().toCaseFolded()) return false;
  }
  return true;
}

}  // namespace

bool TypeAhead::isActive() const {
  return !m_text.isEmpty() && m_last.isValid() && m_last.elapsed() < QApplication::keyboardInputInterval();
}

void TypeAhead::clear() {
  m_text.clear();
  m_last.invalidate();
}

int TypeAhead::type(const QString &text, int current, int count, const NameOf &nameOf) {
  if (text.isEmpty() || count <= 0) return -1;
  if (!isActive()) m_text.clear();
  m_text += text;
  m_last.start();
  const bool stepping = oneLetterRepeated(m_text);
  const QString wanted = stepping ? m_text.left(1) : m_text;
  // A first or repeated letter looks past the current row; a longer name may still be that row.
  const int start = current < 0 ? 0 : stepping ? current + 1 : current;
  for (int i = 0; i < count; ++i) {
    const int row = (start + i) % count;
    const QString name = nameOf(row);
    if (!name.isEmpty() && name.startsWith(wanted, Qt::CaseInsensitive)) return row;
  }
  return -1;
}

}  // namespace veltro::kit
