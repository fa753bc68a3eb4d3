#pragma once
// The requirement rows of a monitoring plan ("应测事项") as a list model the caller owns: the entry
// editor keeps one and sends requirements() as the plan's "requirements"; the requirements editor
// view shows and edits it. Each row carries a handle that stays with its requirement while others
// are added or removed, so a block's typed text stays with its requirement. The model changes the
// requirement objects in place and leaves their other keys untouched; it checks nothing.

#include "foundation/json/json.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace veltro::business {

// Cuts a list typed as text at every "、", ",", "，" and line break, trims the pieces and drops empty
// and repeated ones (the first stays).
[[nodiscard]] QStringList enterpriseSplitList(const QString &text);

class EnterpriseMonitoringRequirementsModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { HandleRole = Qt::UserRole + 1, RequirementRole, ObjectIdRole, MetricsRole, CountRole, PeriodStartRole, DueAtRole };

  explicit EnterpriseMonitoringRequirementsModel(QObject *parent = nullptr);

  // Starts afresh with `requirements` (items that are not objects are dropped).
  void setRequirements(const QList<Json> &requirements);
  [[nodiscard]] QList<Json> requirements() const;
  [[nodiscard]] Json requirementsJson() const;
  [[nodiscard]] const Json &requirement(int row) const { return m_rows.at(row).requirement; }
  [[nodiscard]] quint64 handleAt(int row) const { return m_rows.at(row).handle; }
  [[nodiscard]] int rowOf(quint64 handle) const;

  [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

  // "增加一期": a new requirement with a UUID v4 id, the single object's id when there is exactly one,
  // no metrics and a count of 1. Answers its handle.
  quint64 add(const QList<Json> &objects);
  void remove(quint64 handle);
  void setObjectId(quint64 handle, const QString &objectId);
  // The metrics field's text, stored split.
  void setMetricsText(quint64 handle, const QString &text);
  // The count field's text: a whole number, else no count.
  void setCountText(quint64 handle, const QString &text);
  // "periodStart" or "dueAt": a "yyyy-MM-dd" date, or the empty text after clearing.
  void setDate(quint64 handle, const QString &key, const QString &date);

  // The requirements' text forms for the editor's fields.
  [[nodiscard]] static QString metricsText(const Json &requirement);
  [[nodiscard]] static QString countText(const Json &requirement);

 Q_SIGNALS:
  // After every change (the caller's onChanged).
  void changed();

 private:
  struct Row {
    quint64 handle = 0;
    Json requirement;
  };
  void touch(int row, const QList<int> &roles);

  QList<Row> m_rows;
  quint64 m_nextHandle = 1;
};

}  // namespace veltro::business
