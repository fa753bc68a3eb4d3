#pragma once
// The items of a capture screen, in list order: one row per captured or imported item, with its
// name, kind, where its original is, and its transcription state.

#include "projects/services/field_media_store.h"

#include <QAbstractListModel>

namespace veltro::projects {

// Where an item's original is.
enum class FieldMediaPlace { Local, Cloud, Archive };

[[nodiscard]] FieldMediaPlace fieldMediaPlace(const FieldCapturedMedia &item);
[[nodiscard]] QString fieldMediaPlaceText(FieldMediaPlace place);
[[nodiscard]] qint64 fieldMediaFileId(const FieldCapturedMedia &item);
[[nodiscard]] QString fieldMediaText(const FieldCapturedMedia &item, const char *key);

class FieldMediaListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { IdRole = Qt::UserRole + 1, KindRole, PlaceRole, TranscriptionStateRole, TranscriptRole };

  using QAbstractListModel::QAbstractListModel;

  [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

  [[nodiscard]] const QList<FieldCapturedMedia> &items() const { return m_items; }
  void setItems(QList<FieldCapturedMedia> items);
  void append(FieldCapturedMedia item);
  // Replaces the row of the same id; false when there is none.
  bool replace(FieldCapturedMedia item);
  [[nodiscard]] int rowOf(const QString &id) const;

 private:
  QList<FieldCapturedMedia> m_items;
};

}  // namespace veltro::projects
