/*
 * Reads the loosely typed metadata of captured media and presents the items as a flat Qt list. The
 * free functions derive an item's text, file id and storage place on each call, so nothing derived
 * is cached and a replaced item shows its new state at once. The model's changes go through Qt's
 * begin/end or dataChanged notifications, which attached views need to stay in step.
 */
#include "projects/models/field_media_list_model.h"

namespace veltro::projects {

// A missing key and a value that is not a string both give an empty text.
QString fieldMediaText(const FieldCapturedMedia &item, const char *key) {
  const Json *value = json::find(item.metadata, key);
  return value && value->is_string() ? json::qstr(value->get<std::string>()) : QString();
}

// Accepts the id as a number or as digits in a string. 0 means no file: it is also the result for
// text that is not a number.
qint64 fieldMediaFileId(const FieldCapturedMedia &item) {
  const Json *value = json::find(item.metadata, "business_file_id");
  if (!value) return 0;
  if (value->is_number_integer()) return value->get<qint64>();
  if (value->is_string()) return json::qstr(value->get<std::string>()).toLongLong();
  return 0;
}

FieldMediaPlace fieldMediaPlace(const FieldCapturedMedia &item) {
  // Tested before the file id, because an archived item may still carry one and would otherwise
  // show as a cloud file.
  if (fieldMediaText(item, "business_storage_space") == u"environmental_archive") return FieldMediaPlace::Archive;
  return fieldMediaFileId(item) > 0 ? FieldMediaPlace::Cloud : FieldMediaPlace::Local;
}

QString fieldMediaPlaceText(FieldMediaPlace place) {
  switch (place) {
    case FieldMediaPlace::Archive: return QStringLiteral("原件已归企业资料");
    case FieldMediaPlace::Cloud: return QStringLiteral("云盘原件保留，使用时归入企业资料");
    case FieldMediaPlace::Local: break;
  }
  return QStringLiteral("原件已保存在本机");
}

// A valid parent is a row, and rows of a flat list have no children.
int FieldMediaListModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

QVariant FieldMediaListModel::data(const QModelIndex &index, int role) const {
  // Keeps a stale or foreign index from reaching the list access below.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const FieldCapturedMedia &item = m_items.at(index.row());
  switch (role) {
    case Qt::DisplayRole: return item.file.name;
    case Qt::ToolTipRole:
    case PlaceRole: return fieldMediaPlaceText(fieldMediaPlace(item));
    case IdRole: return item.id;
    case KindRole: return fieldMediaText(item, "kind");
    case TranscriptionStateRole: return fieldMediaText(item, "business_transcription_state");
    case TranscriptRole: return fieldMediaText(item, "business_original_transcript");
    default: return {};
  }
}

// Starts from the base names so that the standard roles stay available by name.
QHash<int, QByteArray> FieldMediaListModel::roleNames() const {
  QHash<int, QByteArray> names = QAbstractListModel::roleNames();
  names.insert(IdRole, "id");
  names.insert(KindRole, "kind");
  names.insert(PlaceRole, "place");
  names.insert(TranscriptionStateRole, "transcriptionState");
  names.insert(TranscriptRole, "transcript");
  return names;
}

void FieldMediaListModel::setItems(QList<FieldCapturedMedia> items) {
  beginResetModel();
  m_items = std::move(items);
  endResetModel();
}

void FieldMediaListModel::append(FieldCapturedMedia item) {
  // The new row's number is the size before the append, and views must hear of it before the list
  // grows.
  const int row = static_cast<int>(m_items.size());
  beginInsertRows({}, row, row);
  m_items.append(std::move(item));
  endInsertRows();
}

// Matches by id, so the item keeps its place in the list. No roles are named in the signal, which
// makes views refresh them all.
bool FieldMediaListModel::replace(FieldCapturedMedia item) {
  const int row = rowOf(item.id);
  if (row < 0) return false;
  m_items[row] = std::move(item);
  Q_EMIT dataChanged(index(row), index(row));
  return true;
}

// A linear search that answers the first match; append does not check for an id already in the
// list.
int FieldMediaListModel::rowOf(const QString &id) const {
  for (qsizetype i = 0; i < m_items.size(); ++i)
    if (m_items[i].id == id) return static_cast<int>(i);
  return -1;
}

}  // namespace veltro::projects
