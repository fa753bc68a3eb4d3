#pragma once
// View state that outlives the widgets showing it: expanded sections, scroll offsets, selected
// tabs, keyed by strings the pages choose (e.g. "files/tree/expanded/42"). Kept in memory for the
// session; a page that is rebuilt restores what its previous instance left.

#include <QHash>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QVariant>

class QAbstractScrollArea;

namespace veltro::kit {

class ViewStateStore : public QObject {
  Q_OBJECT

 public:
  explicit ViewStateStore(QObject *parent = nullptr);

  // The application-wide store.
  [[nodiscard]] static ViewStateStore &shared();

  void setValue(const QString &key, const QVariant &value);
  [[nodiscard]] QVariant value(const QString &key, const QVariant &fallback = {}) const;
  [[nodiscard]] bool contains(const QString &key) const { return m_values.contains(key); }
  void remove(const QString &key);
  // Forgets every key that starts with the prefix (e.g. when a workspace changes).
  void removeWithPrefix(const QString &prefix);
  void clear();

  void setExpanded(const QString &key, bool expanded) { setValue(key, expanded); }
  [[nodiscard]] bool isExpanded(const QString &key, bool fallback = false) const;
  void setScrollOffset(const QString &key, const QPoint &offset) { setValue(key, offset); }
  [[nodiscard]] QPoint scrollOffset(const QString &key) const;

  // The area's scroll position now, stored under the key.
  void saveScrollPosition(const QAbstractScrollArea *area, const QString &key);
  // Scrolls the area to the stored position, as far as its ranges allow now; false when nothing
  // was stored.
  bool restoreScrollPosition(QAbstractScrollArea *area, const QString &key) const;
  // Keeps the key up to date while the area scrolls, and restores the stored position as soon as
  // the content is large enough for it (until the user scrolls first). Ends with the area.
  void bindScrollPosition(QAbstractScrollArea *area, const QString &key);

 Q_SIGNALS:
  void valueChanged(const QString &key);

 private:
  QHash<QString, QVariant> m_values;
};

}  // namespace veltro::kit
