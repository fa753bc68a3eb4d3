#pragma once
// A list model whose rows carry a key: setEntries() brings the rows to a new list by removing,
// inserting and changing rows, so a view bound to it (ModelRowView) keeps the rows that stayed. A
// list whose remaining rows changed their order is laid out afresh (reset). Subclasses answer
// data() from entry(row).

#include <QAbstractListModel>
#include <QList>
#include <QStringList>

#include <functional>
#include <utility>

namespace veltro::kit {

template <typename Entry>
class KeyedListModel : public QAbstractListModel {
 public:
  using KeyOf = std::function<QString(const Entry &)>;

  explicit KeyedListModel(KeyOf keyOf, QObject *parent = nullptr)
      : QAbstractListModel(parent), m_keyOf(std::move(keyOf)) {}

  [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
  }

  [[nodiscard]] const Entry &entry(int row) const { return m_entries.at(row); }
  [[nodiscard]] const QList<Entry> &entries() const { return m_entries; }
  // The row of `key`, or -1.
  [[nodiscard]] int rowOf(const QString &key) const {
    for (int row = 0; row < m_entries.size(); ++row) {
      if (m_keyOf(m_entries.at(row)) == key) return row;
    }
    return -1;
  }

  void setEntries(const QList<Entry> &entries) {
    QStringList wanted;
    for (const Entry &e : entries) wanted << m_keyOf(e);
    // Rows that went away, from the back so the rows before keep their numbers.
    for (int row = static_cast<int>(m_entries.size()) - 1; row >= 0; --row) {
      if (wanted.contains(m_keyOf(m_entries.at(row)))) continue;
      beginRemoveRows({}, row, row);
      m_entries.removeAt(row);
      endRemoveRows();
    }
    QStringList kept;
    for (const Entry &e : std::as_const(m_entries)) kept << m_keyOf(e);
    QStringList keptInNewOrder;
    for (const QString &key : std::as_const(wanted)) {
      if (kept.contains(key)) keptInNewOrder << key;
    }
    if (kept != keptInNewOrder || wanted.removeDuplicates() > 0) {
      beginResetModel();
      m_entries = entries;
      endResetModel();
      return;
    }
    for (int row = 0; row < entries.size(); ++row) {
      if (row < m_entries.size() && m_keyOf(m_entries.at(row)) == wanted.at(row)) continue;
      beginInsertRows({}, row, row);
      m_entries.insert(row, entries.at(row));
      endInsertRows();
    }
    for (int row = 0; row < entries.size(); ++row) {
      if (m_entries.at(row) == entries.at(row)) continue;
      m_entries[row] = entries.at(row);
      const QModelIndex at = index(row, 0);
      Q_EMIT dataChanged(at, at);
    }
  }

 protected:
  // Changes one row in place and tells the views.
  void replaceEntry(int row, const Entry &e) {
    if (row < 0 || row >= m_entries.size() || m_entries.at(row) == e) return;
    m_entries[row] = e;
    const QModelIndex at = index(row, 0);
    Q_EMIT dataChanged(at, at);
  }

 private:
  KeyOf m_keyOf;
  QList<Entry> m_entries;
};

}  // namespace veltro::kit
