#pragma once
// Daily business objects: the workbench assets that operating records are filled for, keyed
// "type:id", with the record titles, descriptions, picker texts, search and the operating-record
// templates of one object. Pure functions over string-keyed maps; nothing is cached or stored.
//
// Picker texts depend on the whole list shown (a title is made unique within it). Views that label
// many objects build one EnterprisePickerIndex per list, so the labels of the list and the SHA-256
// tie-breaks are computed once for the list rather than once per row; the free functions build a
// throwaway index for one object.
//
// A value of the wrong kind (a "permissions", "outletIds" or "objectIds" that is not a list, a
// "version" that is not a number, an actor that is not a map) fails the call with api::ApiTypeError
// or work::EnterpriseFormatError.

#include "foundation/json/json.h"
#include "work/models/enterprise_workbench.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace veltro::records {

[[nodiscard]] QList<Json> enterpriseDailyObjects(const work::EnterpriseWorkbench &workbench);
[[nodiscard]] QString dailyObjectType(const Json &object);
[[nodiscard]] QString dailyObjectId(const Json &object);
[[nodiscard]] QString dailyObjectKey(const Json &object);
// "设施"-named default record title of at most 200 code points, ending in " · " and the suffix.
[[nodiscard]] QString dailyObjectTitle(const Json &object, const QString &suffix);
// Kind label, code, and (for a name shared in the list) the parent systems or the location.
[[nodiscard]] QString dailyObjectDescription(const Json &object, const QList<Json> &objects);
// The kind label of an object type ("设施" for a type outside the six daily types).
[[nodiscard]] QString dailyObjectKindLabel(const QString &type);

[[nodiscard]] Json enterprisePickerObject(const Json &object, const QList<Json> &objects);
[[nodiscard]] QString enterprisePickerTitle(const Json &object, const QList<Json> &objects);
[[nodiscard]] QString enterprisePickerSubtitle(const Json &object, const QList<Json> &objects);
[[nodiscard]] QString enterprisePickerLabel(const Json &object, const QList<Json> &objects);
[[nodiscard]] bool enterprisePickerMatches(const Json &object, const QList<Json> &objects, const QString &query);

[[nodiscard]] QList<Json> enterpriseOperatingRecordTemplates(const QList<Json> &templates, const Json &object);

// The picker texts of objects shown with one list. Not thread-safe (it fills its caches as asked).
class EnterprisePickerIndex {
 public:
  explicit EnterprisePickerIndex(QList<Json> objects);

  [[nodiscard]] const QList<Json> &objects() const { return m_objects; }
  [[nodiscard]] Json pickerObject(const Json &object) const;
  [[nodiscard]] QString title(const Json &object) const;
  [[nodiscard]] QString subtitle(const Json &object) const;
  [[nodiscard]] QString label(const Json &object) const;
  [[nodiscard]] bool matches(const Json &object, const QString &query) const;
  // The titles of the list's own objects, in list order.
  [[nodiscard]] QStringList titles() const;

 private:
  // The base title and the subtitle of an object whose picker object is `merged`.
  [[nodiscard]] QString baseTitleOf(const Json &merged) const;
  [[nodiscard]] QString subtitleOf(const Json &object, const Json &merged) const;
  [[nodiscard]] QString titleOf(const Json &object, const Json &merged) const;
  [[nodiscard]] const QString &fingerprint(const QString &key) const;
  void buildLabels() const;

  QList<Json> m_objects;
  QStringList m_keys;
  QHash<QString, qsizetype> m_firstByKey;
  QHash<QString, QList<qsizetype>> m_rowsById;
  // Filled on the first title: which keys carry each row label (base title · subtitle).
  mutable bool m_labelsBuilt = false;
  mutable QHash<QString, QStringList> m_keysByLabel;
  mutable QHash<QString, QString> m_fingerprints;
};

}  // namespace veltro::records
