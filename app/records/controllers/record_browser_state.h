#pragma once
// The state of the record browser: the records its host loaded, the search text, the filters (date
// range, outlets, unread only, records still being recorded), the grouping and the selection, and
// the list they give. It loads nothing. Filters, query, grouping and selection stay when the host
// hands new records.
//
// What each record needs for filtering, sorting and showing (search text, sort key, outlets,
// business interval, titles) is worked out once when the records arrive; a keystroke in the search
// only walks the records in their sorted order.

#include "foundation/json/json.h"
#include "records/models/enterprise_form_values.h"
#include "records/models/record_business_time.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace veltro::records {

// What the browser shows of one record.
struct RecordBrowserEntry {
  Json record;
  QString id;
  QString title;       // recordDatedTitle
  QString summary;     // the period summary
  QString stateText;   // the tile's state word
  QString tableState;  // the table's state column
  QString source;      // "自动记录", the actor or "人工记录"
  QString outletNames; // joined with "、"
  QString groupKey;
  QString groupTitle;
  QString sortKey;
  QString searchText;  // lower-cased
  TextPairs outlets;
  RecordInterval interval;
  bool recording = false;
  bool unread = false;      // unread and not being recorded
  bool abnormal = false;
  bool outletRecord = false;  // objectType "outlet"
};

// One group of the grouped list.
struct RecordBrowserGroup {
  QString key;
  QString title;
  QList<int> entries;  // indexes into entries(), in shown order
};

class RecordBrowserState : public QObject {
  Q_OBJECT

 public:
  explicit RecordBrowserState(QObject *parent = nullptr);

  void setRecords(const QList<Json> &records);
  [[nodiscard]] const QList<RecordBrowserEntry> &entries() const { return m_entries; }

  // --- filters
  void setQuery(const QString &query);
  [[nodiscard]] const QString &query() const { return m_query; }
  void setSearchOpen(bool open);
  [[nodiscard]] bool isSearchOpen() const { return m_searchOpen; }
  void setShowRecording(bool show);
  [[nodiscard]] bool showsRecording() const { return m_showRecording; }
  void setRange(std::optional<RecordDateRange> range);
  [[nodiscard]] const std::optional<RecordDateRange> &range() const { return m_range; }
  void setOutlets(QSet<QString> outlets);
  [[nodiscard]] const QSet<QString> &outlets() const { return m_outlets; }
  void clearFilters();  // range and outlets
  void setUnreadOnly(bool unreadOnly);
  [[nodiscard]] bool isUnreadOnly() const { return m_unreadOnly; }
  void setGrouped(bool grouped);
  [[nodiscard]] bool isGrouped() const { return m_grouped; }
  void setGroupExpanded(const QString &groupKey, bool expanded);
  [[nodiscard]] bool isGroupExpanded(const QString &groupKey) const { return m_expanded.contains(groupKey); }

  // --- selection (ids as text, in the order they were chosen)
  void toggle(const QString &id);
  void select(const QString &id);
  void selectAllShown();
  void clearSelection();
  [[nodiscard]] const QStringList &selected() const { return m_selected; }
  [[nodiscard]] bool isSelected(const QString &id) const { return m_selectedSet.contains(id); }
  [[nodiscard]] bool isSelecting() const { return !m_selected.isEmpty(); }
  // The records whose id is selected, in the host's order.
  [[nodiscard]] QList<Json> selectedRecords() const;

  // --- what is shown
  [[nodiscard]] const QList<int> &shown() const { return m_shown; }
  [[nodiscard]] QList<RecordBrowserGroup> groups() const;
  [[nodiscard]] int unreadCount() const { return m_unreadCount; }
  [[nodiscard]] QString groupingLabel() const;
  [[nodiscard]] QString dateLabel() const { return recordDateRangeLabel(m_range); }
  [[nodiscard]] QString outletLabel() const;
  // The outlets of all records (a later name wins), for the outlet filter.
  [[nodiscard]] TextPairs allOutlets() const;

  [[nodiscard]] static RecordBrowserEntry entryOf(const Json &record);

 Q_SIGNALS:
  // The shown list, the counts or the labels changed.
  void changed();
  void selectionChanged();

 private:
  void recompute();

  QList<RecordBrowserEntry> m_entries;
  QList<int> m_sorted;  // entries by sort key, descending
  QList<int> m_shown;
  QString m_query;
  QString m_lowerQuery;
  bool m_searchOpen = false;
  bool m_showRecording = false;
  std::optional<RecordDateRange> m_range;
  QSet<QString> m_outlets;
  bool m_unreadOnly = false;
  bool m_grouped = false;
  QSet<QString> m_expanded;
  QStringList m_selected;
  QSet<QString> m_selectedSet;
  int m_unreadCount = 0;
};

}  // namespace veltro::records
