#pragma once
// A plain picker of archive files over the archive search, standing in for the inspection
// workbench's archive picker until that exists: a search field, the matching files with a check
// box each (at most `maxCount` chosen) and "确定"/"取消". It answers the chosen files, or none when
// cancelled.
//
// Element keys: "archive-stand-in-picker", its search "archive-stand-in-search", the list
// "archive-stand-in-list", the message "archive-stand-in-message", buttons
// "archive-stand-in-ok" and "archive-stand-in-cancel".

#include "models/archive/environmental_archive_models.h"
#include "widgets/kit/keyed_list_model.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::business {

struct ArchivePickRow {
  QString key;
  archive::ArchiveMaterial material;
  bool checked = false;
  friend bool operator==(const ArchivePickRow &, const ArchivePickRow &) = default;
};

class ArchivePickModel : public kit::KeyedListModel<ArchivePickRow> {
  Q_OBJECT
 public:
  explicit ArchivePickModel(QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
  [[nodiscard]] Qt::ItemFlags flags(const QModelIndex &index) const override;
  bool setData(const QModelIndex &index, const QVariant &value, int role) override;
  [[nodiscard]] QList<archive::ArchiveMaterial> checked() const;
  // Sets the rows of a search answer, keeping what was checked.
  void setMaterials(const QList<archive::ArchiveMaterial> &materials);
  [[nodiscard]] int checkedCount() const;
  int maxCount = 100;
};

using ArchiveSearch = std::function<QCoro::Task<archive::ArchiveSearchPage>(QString query)>;

[[nodiscard]] QCoro::Task<std::optional<QList<archive::ArchiveMaterial>>> showArchiveMaterialStandInPicker(
    QWidget *context, ArchiveSearch search, int maxCount, QString title);

}  // namespace veltro::business
