#pragma once
// A list model whose rows carry a key: setEntries() brings the rows to a new list by removing,
// moving, inserting and changing rows, so a view bound to it (ModelRowView, ListView) keeps the
// rows that stayed, with its current row, selection and scroll. Subclasses answer data() from
// entry(row), leave KeyRole to this class (`default: return KeyedListModel::data(index, role);`)
// and may say which roles a change of an entry touches (rolesChanged), so a view re-measures or
// repaints only what changed.
//
// Cost: a key's row is a hash lookup; setEntries() is linear in the rows plus, for each run of
// removed, moved or inserted rows, one shift of the rows behind it. A reorder too large to send as
// moves, or removals and insertions in too many runs, is one layout change that carries the
// persistent indexes (the current row, the selection) to their rows; the model is never reset by
// setEntries(). A subclass that knows where new rows go
// (a further page of a sorted list) may put them in with insertEntries(), which leaves the other rows
// unread.

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>
#include <functional>
#include <utility>

namespace veltro::kit {

// The role under which a keyed model answers a row's key: views find rows and keep their current
// row by it, never by row number.
enum ListRole : int { KeyRole = Qt::UserRole + 0x4B00 };

template <typename Entry>
class KeyedListModel : public QAbstractListModel {
 public:
  using KeyOf = std::function<QString(const Entry &)>;

  explicit KeyedListModel(KeyOf keyOf, QObject *parent = nullptr)
      : QAbstractListModel(parent), m_keyOf(std::move(keyOf)) {}

  [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
  }

  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override {
    if (role != KeyRole || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
      return {};
    }
    return m_keys.at(index.row());
  }

  [[nodiscard]] const Entry &entry(int row) const { return m_entries.at(row); }
  [[nodiscard]] const QList<Entry> &entries() const { return m_entries; }
  // The row of `key`, or -1.
  [[nodiscard]] int rowOf(const QString &key) const {
    return static_cast<int>(rowIndex().value(key, -1));
  }

  // Brings the rows to `entries`. Of entries that share a key, the first is kept.
  void setEntries(const QList<Entry> &entries) {
    QList<QString> wantedKeys;
    wantedKeys.reserve(entries.size());
    for (const Entry &e : entries) wantedKeys.append(m_keyOf(e));
    // The usual reload: the same rows in the same order, some of them changed. (The rows' keys
    // are distinct, so the new list repeats none.)
    if (wantedKeys == m_keys) {
      changeKept(entries, nullptr);
      return;
    }
    // The wanted rows without repeated keys (copied only when there are some) and their rows.
    QHash<QString, qsizetype> wantedRow;
    wantedRow.reserve(entries.size());
    QList<Entry> unique;
    QList<QString> uniqueKeys;
    bool repeated = false;
    for (qsizetype i = 0; i < entries.size(); ++i) {
      const qsizetype known = wantedRow.size();
      qsizetype &row = wantedRow[wantedKeys.at(i)];
      if (wantedRow.size() == known) {
        if (!repeated) {
          repeated = true;
          unique = entries.mid(0, i);
          uniqueKeys = wantedKeys.mid(0, i);
        }
        continue;
      }
      row = known;
      if (repeated) {
        unique.append(entries.at(i));
        uniqueKeys.append(wantedKeys.at(i));
      }
    }
    if (repeated) wantedKeys = std::move(uniqueKeys);
    const QList<Entry> &wanted = repeated ? unique : entries;
    // The wanted row of each present row (-1: not wanted), and which wanted rows were present.
    QList<qsizetype> target(m_keys.size());
    QList<bool> kept(wanted.size(), false);
    for (qsizetype row = 0; row < m_keys.size(); ++row) {
      const auto at = wantedRow.constFind(m_keys.at(row));
      target[row] = at == wantedRow.cend() ? -1 : *at;
      if (at != wantedRow.cend()) kept[*at] = true;
    }

    // Many scattered runs (a search narrowing a long list) would shift the rows behind each run
    // once per run; one layout change moves every row once.
    if (runsOf(target, [](qsizetype t) { return t < 0; }) + runsOf(kept, [](bool k) { return !k; }) >
        kShiftBudget / std::max<qsizetype>(1, m_keys.size() + wanted.size())) {
      relayoutAll(wanted, wantedKeys, target);
    } else {
      removeMissing(target);
      orderKept(target);
      insertNew(wanted, wantedKeys, kept);
    }
    changeKept(wanted, &kept);
    m_rowOfKey = std::move(wantedRow);
    m_indexValid = true;
  }

 protected:
  // The roles a change from `before` to `after` touches; empty means all of them.
  [[nodiscard]] virtual QList<int> rolesChanged(const Entry &before, const Entry &after) const {
    Q_UNUSED(before);
    Q_UNUSED(after);
    return {};
  }

  // Puts `entries` in at `rows` (ascending, each the entry's row once all are in), one insert per
  // run of adjacent rows, without comparing the rows that stay. The entries' keys are new to the
  // model and distinct (checked in debug builds).
  void insertEntries(const QList<qsizetype> &rows, const QList<Entry> &entries) {
    Q_ASSERT(rows.size() == entries.size());
#ifndef QT_NO_DEBUG
    for (qsizetype i = 0; i < entries.size(); ++i) {
      Q_ASSERT(rowOf(m_keyOf(entries.at(i))) < 0);
      Q_ASSERT(i == 0 || rows.at(i - 1) < rows.at(i));
    }
#endif
    qsizetype next = 0;
    while (next < rows.size()) {
      qsizetype end = next + 1;
      while (end < rows.size() && rows.at(end) == rows.at(end - 1) + 1) ++end;
      const qsizetype at = rows.at(next);
      if (at > m_entries.size()) return;
      beginInsertRows({}, static_cast<int>(at), static_cast<int>(at + end - next - 1));
      for (qsizetype i = next; i < end; ++i) {
        m_entries.insert(rows.at(i), entries.at(i));
        m_keys.insert(rows.at(i), m_keyOf(entries.at(i)));
      }
      m_indexValid = false;
      endInsertRows();
      next = end;
    }
  }

  // Changes one row in place and tells the views. An entry whose key is another row's is refused.
  void replaceEntry(int row, const Entry &e) {
    if (row < 0 || row >= m_entries.size() || m_entries.at(row) == e) return;
    QString key = m_keyOf(e);
    if (key != m_keys.at(row)) {
      if (rowOf(key) >= 0) return;
      m_rowOfKey.remove(m_keys.at(row));
      m_rowOfKey.insert(key, row);
      m_keys[row] = std::move(key);
    }
    const QList<int> roles = rolesChanged(m_entries.at(row), e);
    m_entries[row] = e;
    const QModelIndex at = index(row, 0);
    Q_EMIT dataChanged(at, at, roles);
  }

 private:
  // The key to row hash, rebuilt when a change left it stale (a view may ask for a row while
  // setEntries() is half way).
  const QHash<QString, qsizetype> &rowIndex() const {
    if (!m_indexValid) {
      m_rowOfKey.clear();
      m_rowOfKey.reserve(m_keys.size());
      for (qsizetype row = 0; row < m_keys.size(); ++row) m_rowOfKey.insert(m_keys.at(row), row);
      m_indexValid = true;
    }
    return m_rowOfKey;
  }

  // Rows that are not wanted (target -1), in runs, from the back so the rows before keep their
  // numbers.
  void removeMissing(QList<qsizetype> &target) {
    qsizetype row = target.size() - 1;
    while (row >= 0) {
      if (target.at(row) >= 0) {
        --row;
        continue;
      }
      const qsizetype last = row;
      while (row > 0 && target.at(row - 1) < 0) --row;
      beginRemoveRows({}, static_cast<int>(row), static_cast<int>(last));
      eraseAt(m_entries, row, last - row + 1);
      eraseAt(m_keys, row, last - row + 1);
      eraseAt(target, row, last - row + 1);
      m_indexValid = false;
      endRemoveRows();
      --row;
    }
  }

  // Puts the remaining rows in their wanted order: the rows outside the longest run already in
  // order move, each next to the row it follows; a reorder too large for that is one layout change.
  void orderKept(QList<qsizetype> &target) {
    const qsizetype count = m_keys.size();
    if (std::is_sorted(target.cbegin(), target.cend())) return;
    const QList<bool> staying = longestIncreasingRun(target);
    QList<qsizetype> moving;  // targets of the rows that move, in wanted order
    for (qsizetype row = 0; row < count; ++row) {
      if (!staying.at(row)) moving.append(target.at(row));
    }
    if (moving.size() * count > kMoveBudget) {
      relayoutKept(target);
      return;
    }
    std::sort(moving.begin(), moving.end());
    QList<qsizetype> sortedTargets = target;
    std::sort(sortedTargets.begin(), sortedTargets.end());
    qsizetype next = 0;
    while (next < moving.size()) {
      const qsizetype wantedAt = moving.at(next);
      const qsizetype from = target.indexOf(wantedAt);
      // The rows after it that follow it in the wanted order and move too go along.
      qsizetype length = 1;
      const qsizetype rank = std::lower_bound(sortedTargets.cbegin(), sortedTargets.cend(), wantedAt) - sortedTargets.cbegin();
      while (next + length < moving.size() && from + length < count &&
             target.at(from + length) == moving.at(next + length) &&
             sortedTargets.at(rank + length) == moving.at(next + length)) {
        ++length;
      }
      next += length;
      const qsizetype dest = rank == 0 ? 0 : target.indexOf(sortedTargets.at(rank - 1)) + 1;
      if (dest >= from && dest <= from + length) continue;  // already after the row it follows
      if (!beginMoveRows({}, static_cast<int>(from), static_cast<int>(from + length - 1), {}, static_cast<int>(dest))) {
        continue;
      }
      moveBlock(m_entries, from, length, dest);
      moveBlock(m_keys, from, length, dest);
      moveBlock(target, from, length, dest);
      m_indexValid = false;
      endMoveRows();
    }
  }

  // One layout change that reorders the rows by `target` and carries the persistent indexes along.
  void relayoutKept(const QList<qsizetype> &target) {
    const qsizetype count = target.size();
    QList<qsizetype> order(count);  // new row -> old row
    for (qsizetype row = 0; row < count; ++row) order[row] = row;
    std::sort(order.begin(), order.end(), [&target](qsizetype a, qsizetype b) { return target.at(a) < target.at(b); });
    QList<qsizetype> newRowOf(count);
    for (qsizetype row = 0; row < count; ++row) newRowOf[order.at(row)] = row;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::NoLayoutChangeHint);
    QList<Entry> entries;
    entries.reserve(count);
    QList<QString> keys;
    keys.reserve(count);
    for (const qsizetype old : std::as_const(order)) {
      entries.append(std::move(m_entries[old]));
      keys.append(std::move(m_keys[old]));
    }
    m_entries = std::move(entries);
    m_keys = std::move(keys);
    m_indexValid = false;
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &at : from) to.append(index(static_cast<int>(newRowOf.at(at.row())), at.column()));
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged({}, QAbstractItemModel::NoLayoutChangeHint);
  }

  // One layout change that brings the rows to `wanted`: kept rows keep their entries (changeKept
  // then compares them), persistent indexes follow their rows, those of removed rows go invalid.
  void relayoutAll(const QList<Entry> &wanted, const QList<QString> &wantedKeys, const QList<qsizetype> &target) {
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::NoLayoutChangeHint);
    QList<qsizetype> oldRowOf(wanted.size(), -1);
    for (qsizetype row = 0; row < target.size(); ++row) {
      if (target.at(row) >= 0) oldRowOf[target.at(row)] = row;
    }
    QList<Entry> entries;
    entries.reserve(wanted.size());
    for (qsizetype row = 0; row < wanted.size(); ++row) {
      entries.append(oldRowOf.at(row) >= 0 ? std::move(m_entries[oldRowOf.at(row)]) : wanted.at(row));
    }
    m_entries = std::move(entries);
    m_keys = wantedKeys;
    m_indexValid = false;
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &at : from) {
      const qsizetype row = at.row() < target.size() ? target.at(at.row()) : -1;
      to.append(row >= 0 ? index(static_cast<int>(row), at.column()) : QModelIndex());
    }
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged({}, QAbstractItemModel::NoLayoutChangeHint);
  }

  // The number of runs of adjacent values for which `in` holds.
  template <typename T, typename In>
  static qsizetype runsOf(const QList<T> &values, In in) {
    qsizetype runs = 0;
    bool inside = false;
    for (const T &value : values) {
      const bool now = in(value);
      if (now && !inside) ++runs;
      inside = now;
    }
    return runs;
  }

  // Wanted rows that were not there, one insert per run of them.
  void insertNew(const QList<Entry> &wanted, const QList<QString> &wantedKeys, const QList<bool> &kept) {
    qsizetype row = 0;
    while (row < wanted.size()) {
      if (kept.at(row)) {
        ++row;
        continue;
      }
      qsizetype end = row + 1;
      while (end < wanted.size() && !kept.at(end)) ++end;
      beginInsertRows({}, static_cast<int>(row), static_cast<int>(end - 1));
      if (row == m_entries.size() || end - row == 1) {
        for (qsizetype i = row; i < end; ++i) {
          insertAt(m_entries, i, wanted.at(i));
          insertAt(m_keys, i, wantedKeys.at(i));
        }
      } else {
        // A run in the middle: one pass over the rows behind it rather than one per row.
        spliceIn(m_entries, row, wanted, row, end);
        spliceIn(m_keys, row, wantedKeys, row, end);
      }
      m_indexValid = false;
      endInsertRows();
      row = end;
    }
  }

  // Rows that stayed and changed, one dataChanged per run of rows with the same roles. `kept`
  // says which rows stayed; null: all of them.
  void changeKept(const QList<Entry> &wanted, const QList<bool> *kept) {
    qsizetype first = -1;
    QList<int> runRoles;
    const auto flush = [&](qsizetype last) {
      if (first < 0) return;
      Q_EMIT dataChanged(index(static_cast<int>(first), 0), index(static_cast<int>(last), 0), runRoles);
      first = -1;
    };
    for (qsizetype row = 0; row < wanted.size(); ++row) {
      if ((kept && !kept->at(row)) || m_entries.at(row) == wanted.at(row)) {
        flush(row - 1);
        continue;
      }
      QList<int> roles = rolesChanged(m_entries.at(row), wanted.at(row));
      if (first >= 0 && roles != runRoles) flush(row - 1);
      m_entries[row] = wanted.at(row);
      if (first < 0) {
        first = row;
        runRoles = std::move(roles);
      }
    }
    flush(wanted.size() - 1);
  }

  // For each position, whether it belongs to one longest strictly increasing run of `values`.
  static QList<bool> longestIncreasingRun(const QList<qsizetype> &values) {
    const qsizetype count = values.size();
    QList<qsizetype> tails;     // positions of the smallest tail of a run of each length
    QList<qsizetype> previous(count, -1);
    for (qsizetype i = 0; i < count; ++i) {
      const auto at = std::lower_bound(tails.cbegin(), tails.cend(), values.at(i),
                                       [&values](qsizetype position, qsizetype v) { return values.at(position) < v; });
      const qsizetype length = at - tails.cbegin();
      if (length > 0) previous[i] = tails.at(length - 1);
      if (length == tails.size()) {
        tails.append(i);
      } else {
        tails[length] = i;
      }
    }
    QList<bool> in(count, false);
    for (qsizetype i = tails.isEmpty() ? -1 : tails.last(); i >= 0; i = previous.at(i)) in[i] = true;
    return in;
  }

  template <typename T>
  static void moveBlock(QList<T> &list, qsizetype from, qsizetype length, qsizetype dest) {
    const auto begin = list.begin();
    if (dest > from) {
      std::rotate(begin + from, begin + from + length, begin + dest);
    } else {
      std::rotate(begin + dest, begin + from, begin + from + length);
    }
  }

  // Takes `count` rows out at `at`, shifting the shorter side of the list: QList shifts the rows
  // behind, unless the rows go from its front.
  template <typename T>
  static void eraseAt(QList<T> &list, qsizetype at, qsizetype count) {
    if (at > 0 && at < list.size() - at - count) {
      const auto begin = list.begin();
      std::move_backward(begin, begin + at, begin + at + count);
      at = 0;
    }
    list.remove(at, count);
  }

  // Puts one row in at `at`, shifting the shorter side of the list (QList keeps room at its front
  // after a removal or an insertion there).
  template <typename T>
  static void insertAt(QList<T> &list, qsizetype at, const T &value) {
    if (at > 0 && at < list.size() / 2) {
      list.prepend(value);
      const auto begin = list.begin();
      std::rotate(begin, begin + 1, begin + at + 1);
    } else {
      list.insert(at, value);
    }
  }

  template <typename T>
  static void spliceIn(QList<T> &list, qsizetype at, const QList<T> &source, qsizetype first, qsizetype end) {
    QList<T> out;
    out.reserve(list.size() + end - first);
    for (qsizetype i = 0; i < at; ++i) out.append(std::move(list[i]));
    for (qsizetype i = first; i < end; ++i) out.append(source.at(i));
    for (qsizetype i = at; i < list.size(); ++i) out.append(std::move(list[i]));
    list = std::move(out);
  }

  // Moved rows times remaining rows beyond which a reorder is sent as one layout change.
  static constexpr qsizetype kMoveBudget = qsizetype(1) << 20;
  // Runs of removed or inserted rows times rows beyond which a change is sent as one layout change.
  static constexpr qsizetype kShiftBudget = qsizetype(1) << 18;

  KeyOf m_keyOf;
  QList<Entry> m_entries;
  QList<QString> m_keys;  // the key of each row, in step with m_entries
  mutable QHash<QString, qsizetype> m_rowOfKey;
  mutable bool m_indexValid = true;
};

}  // namespace veltro::kit
