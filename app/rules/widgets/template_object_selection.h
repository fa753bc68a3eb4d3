#pragma once
// The template editors' choice of concrete objects: the chosen objects as chips (or the shared-use
// text) and the check list dialog "选择适用对象", filtered on its model as the user types.

#include "rules/rule_rows.h"

#include <QAbstractListModel>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QListView;

namespace veltro::kit {
class Dialog;
}

namespace veltro::rules {

// The candidates that match the search, checkable; the working set outlives the filter.
class TemplateObjectChoiceModel : public QAbstractListModel {
  Q_OBJECT

 public:
  TemplateObjectChoiceModel(QList<Json> candidates, QList<Json> objects, QStringList chosen, QObject *parent = nullptr);

  [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
  [[nodiscard]] Qt::ItemFlags flags(const QModelIndex &index) const override;
  bool setData(const QModelIndex &index, const QVariant &value, int role) override;

  void setQuery(const QString &query);
  [[nodiscard]] const QStringList &chosen() const { return m_chosen; }
  [[nodiscard]] int candidateCount() const { return static_cast<int>(m_candidates.size()); }

 private:
  QList<Json> m_candidates;
  QList<Json> m_objects;
  QStringList m_names;  // per candidate
  QStringList m_labels;  // lower-cased picker labels, per candidate
  QList<int> m_shown;    // candidate indexes that match
  QStringList m_chosen;
};

class TemplateObjectSelection : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kDialogWidth = 440;
  static constexpr int kRowHeight = 64;
  static constexpr int kDialogChrome = 124;

  TemplateObjectSelection(Json config, QList<Json> objects, QString objectType, QString business, QStringList objectIds,
                          bool scopeLocked, RowTest canSelect, std::function<void(QStringList)> onChanged,
                          QWidget *parent = nullptr);

  [[nodiscard]] QList<Json> candidates() const;
  // Opens "选择适用对象"; a confirmed list goes to onChanged.
  QCoro::Task<> choose();

 private:
  Json m_config;
  QList<Json> m_objects;
  QString m_objectType;
  QString m_business;
  QStringList m_ids;
  RowTest m_canSelect;
  std::function<void(QStringList)> m_onChanged;
};

// The dialog's height for that many matching rows in a window of that height.
[[nodiscard]] int templateObjectDialogHeight(int rows, int windowHeight);

}  // namespace veltro::rules
