#pragma once
// Type-ahead of the kit's lists: letters typed within the input interval build a name, and the
// current row moves to the first row whose name starts with it; the same letter typed again goes to
// the next such row. The typed name counts as a search in progress until the interval runs out, so
// Escape clears it before it does anything else.

#include <QElapsedTimer>
#include <QString>

#include <functional>

namespace veltro::kit {

class TypeAhead {
 public:
  // The name of a row, empty for a row the list skips.
  using NameOf = std::function<QString(int row)>;

  // Adds `text` to the search and answers the row to make current among `count` rows (the current
  // one is `current`, -1 for none), or -1 when no row matches.
  int type(const QString &text, int current, int count, const NameOf &nameOf);
  // True while a search typed within the input interval is in progress.
  [[nodiscard]] bool isActive() const;
  void clear();

 private:
  QString m_text;
  QElapsedTimer m_last;
};

}  // namespace veltro::kit
