/*
 * Turns the workbench's assets into the list of objects a member may fill daily records for, words
 * them for display and picks the record templates that apply to one. Rows are identified by a
 * "type:id" key, which ties asset filtering, duplicate handling and the picker index together. The
 * index is built once over a list; titles, subtitles, labels and searches then overlay the given
 * object on the first row with its key. Its constructor fills the lookup tables, while label
 * groups and fingerprints are cached on first need by const methods, so concurrent calls on one
 * index need outside locking.
 */
#include "records/models/enterprise_daily_objects.h"

#include "foundation/crypto/crypto.h"
#include "foundation/text/code_points.h"
#include "foundation/text/text_patterns.h"
#include "records/models/enterprise_business_rows.h"
#include "work/models/enterprise_rows.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace veltro::records {

namespace {

const QString kSeparator = QStringLiteral(" · ");

// The order of the two keys is a precedence: the second is read only when presentValue finds
// nothing under the first. Callers pass the keys in different orders for that reason.
const Json *either(const Json &row, std::string_view first, std::string_view second) {
  const Json *value = work::presentValue(row, first);
  return value != nullptr ? value : work::presentValue(row, second);
}

const Json *firstNonNull(const Json &row, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    if (const Json *value = work::presentValue(row, key)) return value;
  }
  return nullptr;
}

// The kind is checked before get_ref, which may only be used on a text value; a number or boolean
// never matches.
bool isText(const Json *value, const char *text) {
  return value != nullptr && value->is_string() && value->get_ref<const std::string &>() == text;
}

// Entries are compared by their text form, so the kind of an id in the list need not match. An
// entry without a text form counts as empty text and therefore matches an empty `text`.
bool listHolds(const Json *list, const QString &text) {
  if (list == nullptr) return false;
  for (const Json &entry : *list) {
    if (work::textForm(&entry).value_or(QString()) == text) return true;
  }
  return false;
}

const QStringList kDailyTypes = {QStringLiteral("outlet"),    QStringLiteral("system"),  QStringLiteral("unit"),
                                 QStringLiteral("equipment"), QStringLiteral("process"), QStringLiteral("warehouse")};

// Overlay of the object's entries on the first list row with its key.
Json merged(const Json &object, const Json *first) {
  // Without a row the object stands alone; anything that is not an object becomes an empty one, so
  // that later key lookups simply find nothing.
  if (first == nullptr) return object.is_object() ? object : Json::object();
  Json result = *first;
  if (object.is_object()) {
    // The object's entries win over the row's, explicit nulls included: a row with location "A"
    // and an object with location null give null.
    for (auto it = object.begin(); it != object.end(); ++it) result[it.key()] = it.value();
  }
  return result;
}

}  // namespace

QString dailyObjectType(const Json &object) { return textOrEmpty(either(object, "objectType", "type")); }
QString dailyObjectId(const Json &object) { return textOrEmpty(either(object, "objectId", "id")); }
// An outlet with id 12 gives "outlet:12". Missing parts are left empty, so a row with neither type
// nor id gives ":".
QString dailyObjectKey(const Json &object) { return dailyObjectType(object) + QLatin1Char(':') + dailyObjectId(object); }

QString dailyObjectKindLabel(const QString &type) {
  static const QHash<QString, QString> kLabels = {
      {QStringLiteral("outlet"), QStringLiteral("排放口")},  {QStringLiteral("system"), QStringLiteral("治理系统")},
      {QStringLiteral("unit"), QStringLiteral("治理单元")},  {QStringLiteral("equipment"), QStringLiteral("设备")},
      {QStringLiteral("process"), QStringLiteral("生产工序")}, {QStringLiteral("warehouse"), QStringLiteral("贮存场所")},
  };
  return kLabels.value(type, QStringLiteral("设施"));
}

// An asset passes when its type is a daily one, it has a concrete id and it is neither closed nor
// deleted. A boolean canFillOperations on the asset then decides alone; the member's duties are
// consulted only when that flag is absent or not a boolean.
QList<Json> enterpriseDailyObjects(const work::EnterpriseWorkbench &workbench) {
  static const QStringList kClosed = {QStringLiteral("inactive"), QStringLiteral("decommissioned"),
                                      QStringLiteral("cancelled"), QStringLiteral("deleted"), QStringLiteral("archived")};
  const Json actor = workbench.actor();
  const Json *isManager = json::find(actor, "isManager");
  const bool restricted = isManager != nullptr && isManager->is_boolean() && !isManager->get<bool>();

  // For a member who is not a manager: the keys their operating fill duties cover.
  QSet<QString> coveredKeys;
  bool wholeEnterprise = false;
  if (restricted) {
    const QString enterpriseId = textOrEmpty(json::find(workbench.data(), "enterpriseId"));
    for (const Json &duty : workbench.responsibilities()) {
      // Read before the business check, so a `permissions` value that is not a list raises the
      // type error even for a duty of another business.
      const Json *permissions = enterpriseListValue(duty, "permissions");
      if (textOrEmpty(json::find(duty, "business")) != QLatin1String("operations")) continue;
      if (!listHolds(permissions, QStringLiteral("fill"))) continue;
      const QString type = dailyObjectType(duty);
      const QString id = dailyObjectId(duty);
      // A duty on the enterprise covers every object when its id is "*" or this enterprise's own
      // id. The empty check keeps a duty without an id from matching a workbench without an
      // enterpriseId.
      if (type == QLatin1String("enterprise") && (id == QLatin1String("*") || (!enterpriseId.isEmpty() && id == enterpriseId))) {
        wholeEnterprise = true;
      }
      coveredKeys.insert(type + QLatin1Char(':') + id);
    }
  }

  QList<Json> objects;
  // Position of each key in `objects`. A later accepted asset with the same key replaces the
  // earlier one where it stands: A, B, A' gives A', B.
  QHash<QString, qsizetype> placeOfKey;
  for (const Json &asset : workbench.assets()) {
    const QString type = dailyObjectType(asset);
    const QString id = dailyObjectId(asset);
    // "*" is the wildcard of duties, so it cannot name a single asset.
    if (!kDailyTypes.contains(type) || id.isEmpty() || id == QLatin1String("*")) continue;
    if (kClosed.contains(textOrEmpty(json::find(asset, "status")))) continue;
    const Json *isDeleted = json::find(asset, "isDeleted");
    if (isDeleted != nullptr && isDeleted->is_boolean() && isDeleted->get<bool>()) continue;
    if (work::presentValue(asset, "deletedAt") != nullptr) continue;
    const Json *canFill = json::find(asset, "canFillOperations");
    const bool decided = canFill != nullptr && canFill->is_boolean();
    if (decided && !canFill->get<bool>()) continue;
    const QString key = type + QLatin1Char(':') + id;
    if (!decided && restricted && !wholeEnterprise && !coveredKeys.contains(key)) continue;

    // The copy gets uniform objectId, objectType and objectName entries, whichever spelling the
    // asset used. Both ids become text, and an asset without a name is named by its id.
    Json object = asset;
    object["objectId"] = json::str(id);
    object["objectType"] = json::str(type);
    const Json *name = either(asset, "name", "objectName");
    object["objectName"] = name != nullptr ? *name : json::str(id);
    const auto place = placeOfKey.constFind(key);
    if (place != placeOfKey.cend()) {
      objects[*place] = std::move(object);
    } else {
      placeOfKey.insert(key, objects.size());
      objects.append(std::move(object));
    }
  }
  return objects;
}

// Keeps the whole title within 200 code points, cutting the name before the suffix. The tail,
// separator included, gets at most 160, which leaves the name at least 40. A 10-point suffix makes
// a 13-point tail and leaves 187 for the name.
QString dailyObjectTitle(const Json &object, const QString &suffix) {
  const Json *name = either(object, "objectName", "name");
  const QString nameText = name != nullptr ? textOrEmpty(name) : QStringLiteral("设施");
  const QString tail = suffix.isEmpty() ? QString() : text::truncateCodePoints(kSeparator + suffix, 160);
  return text::truncateCodePoints(nameText, 200 - text::codePointLength(tail)) + tail;
}

// Gives the kind and the code, and adds a place only when the name alone is ambiguous. `objects`
// is expected to contain the object itself, so a count above 1 means that another row shares its
// name.
QString dailyObjectDescription(const Json &object, const QList<Json> &objects) {
  const QString name = textOrEmpty(either(object, "objectName", "name")).trimmed();
  const QString code = textOrEmpty(json::find(object, "code")).trimmed();
  const auto rowName = [](const Json &row) { return textOrEmpty(either(row, "name", "objectName")).trimmed(); };
  int sameName = 0;
  for (const Json &row : objects) {
    if (rowName(row) == name) ++sameName;
  }

  QStringList parts{dailyObjectKindLabel(dailyObjectType(object))};
  if (!code.isEmpty()) parts << code;
  if (sameName > 1) {
    // Parents come from parentId and systemIds together. They are matched by id alone, since
    // neither entry carries a type, and are listed in row order with repeated names dropped.
    QSet<QString> parentIds;
    const QString parentId = textOrEmpty(json::find(object, "parentId"));
    if (!parentId.isEmpty()) parentIds.insert(parentId);
    const Json *systems = json::find(object, "systemIds");
    if (systems != nullptr && systems->is_array()) {
      for (const Json &system : *systems) {
        const QString id = textOrEmpty(&system);
        if (!id.isEmpty()) parentIds.insert(id);
      }
    }
    QStringList parents;
    for (const Json &row : objects) {
      if (!parentIds.contains(dailyObjectId(row))) continue;
      const QString parent = rowName(row);
      if (!parent.isEmpty() && !parents.contains(parent)) parents << parent;
    }
    const QString location = textOrEmpty(json::find(object, "location")).trimmed();
    // The location is only a fallback for when no parent name was found in the list.
    if (!parents.isEmpty()) {
      parts << parents.join(QStringLiteral("、"));
    } else if (!location.isEmpty()) {
      parts << location;
    }
  }
  return parts.join(kSeparator);
}

// The tables hold positions in m_objects, and m_keys runs parallel to it, so the list must not be
// reordered or changed after construction. m_rowsById ignores the type because outletIds hold bare
// ids; one id can therefore lead to several rows.
EnterprisePickerIndex::EnterprisePickerIndex(QList<Json> objects) : m_objects(std::move(objects)) {
  m_keys.reserve(m_objects.size());
  for (qsizetype i = 0; i < m_objects.size(); ++i) {
    const Json &row = m_objects.at(i);
    m_keys.append(dailyObjectKey(row));
    if (!m_firstByKey.contains(m_keys.last())) m_firstByKey.insert(m_keys.last(), i);  // the first row stands for its key
    m_rowsById[dailyObjectId(row)].append(i);
  }
}

Json EnterprisePickerIndex::pickerObject(const Json &object) const {
  const auto first = m_firstByKey.constFind(dailyObjectKey(object));
  return merged(object, first != m_firstByKey.cend() ? &m_objects.at(*first) : nullptr);
}

// Both parts are trimmed and a blank name is replaced by a fixed text, so the base title is never
// empty. The code is appended only when there is one.
QString EnterprisePickerIndex::baseTitleOf(const Json &picker) const {
  QString name = textOrEmpty(firstNonNull(picker, {"objectName", "name", "display_name", "sensor_name"})).trimmed();
  if (name.isEmpty()) name = QStringLiteral("未命名对象");
  const QString code = textOrEmpty(firstNonNull(picker, {"code", "facilityPublicId", "facility_code"})).trimmed();
  return code.isEmpty() ? name : name + kSeparator + code;
}

// The business is read from the object as given, not from the merged picker; location and outlets
// come from the picker. Empty and repeated parts are dropped, so a location that equals an
// outlet's name appears once.
QString EnterprisePickerIndex::subtitleOf(const Json &object, const Json &picker) const {
  QStringList parts;
  const auto add = [&parts](const QString &part) {
    if (!part.isEmpty() && !parts.contains(part)) parts << part;
  };
  if (auto business = enterpriseDomainLabel(json::find(object, "business"))) add(*business);
  add(textOrEmpty(json::find(picker, "location")).trimmed());
  if (const Json *outletIds = enterpriseListValue(picker, "outletIds")) {
    QList<qsizetype> rows;
    for (const Json &outletId : *outletIds) {
      const auto found = m_rowsById.constFind(textOrEmpty(&outletId));
      if (found != m_rowsById.cend()) rows.append(*found);
    }
    // Sorting and removing repeats makes the outlet names follow the row order of the list,
    // whatever the order or repetition in outletIds.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (qsizetype row : rows) add(textOrEmpty(firstNonNull(m_objects.at(row), {"name", "objectName", "code"})).trimmed());
  }
  return parts.join(kSeparator);
}

// Groups the keys of all rows by their full label, so that titleOf can tell whether a label is
// shared. The label must be composed here exactly as in titleOf, or its lookup would miss.
void EnterprisePickerIndex::buildLabels() const {
  if (m_labelsBuilt) return;
  for (qsizetype i = 0; i < m_objects.size(); ++i) {
    const Json &row = m_objects.at(i);
    const qsizetype first = m_firstByKey.value(m_keys.at(i));
    // The first row of a key is its own picker object; only later duplicates need a merge.
    const Json mergedRow = first == i ? Json() : merged(row, &m_objects.at(first));
    const Json &picker = first == i ? row : mergedRow;
    const QString label = baseTitleOf(picker) + kSeparator + subtitleOf(row, picker);
    QStringList &keys = m_keysByLabel[label];
    // Keys are kept once per label: two rows of the same object are no clash and need no
    // distinguishing suffix.
    if (!keys.contains(m_keys.at(i))) keys.append(m_keys.at(i));
  }
  m_labelsBuilt = true;
}

// The returned reference points into the cache, and a later call may insert and move its entries.
// Copy the text if it must outlive the next call.
const QString &EnterprisePickerIndex::fingerprint(const QString &key) const {
  auto found = m_fingerprints.find(key);
  if (found == m_fingerprints.end()) found = m_fingerprints.insert(key, crypto::sha256Hex(key.toUtf8()));
  return *found;
}

QString EnterprisePickerIndex::titleOf(const Json &object, const Json &picker) const {
  buildLabels();
  const QString base = baseTitleOf(picker);
  const QString key = dailyObjectKey(object);
  const auto sameLabel = m_keysByLabel.constFind(base + kSeparator + subtitleOf(object, picker));
  // The plain title is enough when no row has this label or the object's own key is the only one
  // under it. An object outside the list that shares a label with a row still gets a suffix.
  if (sameLabel == m_keysByLabel.cend() || (sameLabel->size() == 1 && sameLabel->first() == key)) return base;
  // A copy, not a reference, because the fingerprint calls in `collides` may grow the cache.
  const QString own = fingerprint(key);
  // The prefix starts at 6 digits and grows by 2 until no other key of the label shares it, at
  // most to the 64 digits of a SHA-256. With "a1b2c3d4…" and "a1b2c3e5…", 6 digits still collide
  // and 8 tell them apart.
  int n = 6;
  const auto collides = [&](int length) {
    const QStringView prefix = QStringView(own).left(length);
    for (const QString &other : *sameLabel) {
      if (other != key && fingerprint(other).startsWith(prefix)) return true;
    }
    return false;
  };
  while (n < 64 && collides(n)) n += 2;
  return base + kSeparator + own.left(n);
}

QString EnterprisePickerIndex::title(const Json &object) const { return titleOf(object, pickerObject(object)); }

QString EnterprisePickerIndex::subtitle(const Json &object) const { return subtitleOf(object, pickerObject(object)); }

QString EnterprisePickerIndex::label(const Json &object) const {
  const Json picker = pickerObject(object);
  const QString title = titleOf(object, picker);
  const QString subtitle = subtitleOf(object, picker);
  if (title.isEmpty()) return subtitle;
  return subtitle.isEmpty() ? title : title + kSeparator + subtitle;
}

// Each blank-separated fragment of the query must occur somewhere in the label, in any order and
// regardless of case. A blank query matches every object. The label includes the title's suffix,
// so that can be searched too.
bool EnterprisePickerIndex::matches(const Json &object, const QString &query) const {
  static const QRegularExpression kBlanks(QStringLiteral("[") + text::kEcmaSpaceClass.toString() + QStringLiteral("]+"));
  const QString trimmed = text::trimEcma(query.toLower());
  if (trimmed.isEmpty()) return true;
  const QString haystack = label(object).toLower();
  for (const QString &fragment : trimmed.split(kBlanks, Qt::SkipEmptyParts)) {
    if (!haystack.contains(fragment)) return false;
  }
  return true;
}

// One title per row in row order, duplicates included, so positions match those of the list the
// index was built from.
QStringList EnterprisePickerIndex::titles() const {
  QStringList result;
  result.reserve(m_objects.size());
  for (qsizetype i = 0; i < m_objects.size(); ++i) {
    // The first row of a key is its own picker object: no merged copy is needed for it.
    const Json &row = m_objects.at(i);
    result.append(m_firstByKey.value(m_keys.at(i)) == i ? titleOf(row, row) : title(row));
  }
  return result;
}

// This and the four functions below build a new index on each call, which walks the whole list.
// For many objects, keep one EnterprisePickerIndex and ask it directly.
Json enterprisePickerObject(const Json &object, const QList<Json> &objects) {
  return EnterprisePickerIndex(objects).pickerObject(object);
}
QString enterprisePickerTitle(const Json &object, const QList<Json> &objects) {
  return EnterprisePickerIndex(objects).title(object);
}
QString enterprisePickerSubtitle(const Json &object, const QList<Json> &objects) {
  return EnterprisePickerIndex(objects).subtitle(object);
}
QString enterprisePickerLabel(const Json &object, const QList<Json> &objects) {
  return EnterprisePickerIndex(objects).label(object);
}
bool enterprisePickerMatches(const Json &object, const QList<Json> &objects, const QString &query) {
  return EnterprisePickerIndex(objects).matches(object, query);
}

// Works in three steps: reduce the templates to the newest version of each family, keep those that
// fit the object, then return the most specific group among them. Pointers into `templates` are
// used throughout, and copies are made only for the result.
QList<Json> enterpriseOperatingRecordTemplates(const QList<Json> &templates, const Json &object) {
  const auto groupOf = [](const Json &form) {
    const Json *group = either(form, "templateId", "id");
    // Forms with neither id all fall into one family named "null", so only one of them survives.
    return group != nullptr ? textOrEmpty(group) : QStringLiteral("null");
  };
  const auto versionOf = [](const Json &form) {
    const Json *version = work::presentValue(form, "version");
    // A form without a version counts as version 1. The version is read only when a family has a
    // second form, so a wrong kind in a lone form raises no error.
    if (version == nullptr) return 1.0;
    if (!version->is_number()) enterpriseTypeError("version", "a number", *version);
    return version->get<double>();
  };

  // The newest version of each family, at the family's first place.
  QList<const Json *> newest;
  QHash<QString, qsizetype> placeOfGroup;
  for (const Json &form : templates) {
    // Drafts drop out before versions are compared, so a draft version 3 does not hide an active
    // version 2. Other states are checked only afterwards: a retired version 3 does hide version
    // 2, and the family then offers nothing.
    if (isText(json::find(form, "status"), "draft")) continue;
    const QString group = groupOf(form);
    const auto place = placeOfGroup.constFind(group);
    if (place == placeOfGroup.cend()) {
      placeOfGroup.insert(group, newest.size());
      newest.append(&form);
    } else if (versionOf(form) > versionOf(*newest.at(*place))) {
      // Only a strictly higher version takes over; on a tie the earlier form stays.
      newest[*place] = &form;
    }
  }

  const QString type = dailyObjectType(object);
  const QString id = dailyObjectId(object);
  QList<const Json *> candidates;
  for (const Json *form : newest) {
    const Json *kind = work::presentValue(*form, "recordKind");
    const Json *status = work::presentValue(*form, "status");
    const Json *formType = work::presentValue(*form, "objectType");
    const Json *ids = enterpriseListValue(*form, "objectIds");
    if (textOrEmpty(json::find(*form, "business")) != QLatin1String("operations")) continue;
    if (kind != nullptr && textOrEmpty(kind) != QLatin1String("record")) continue;
    if (status != nullptr && textOrEmpty(status) != QLatin1String("active")) continue;
    if (formType != nullptr && textOrEmpty(formType) != type) continue;
    // A missing or empty objectIds list sets no limit by object.
    if (ids != nullptr && !ids->empty() && !listHolds(ids, id)) continue;
    candidates.append(form);
  }

  const auto collect = [](const QList<const Json *> &forms) {
    QList<Json> result;
    result.reserve(forms.size());
    for (const Json *form : forms) result.append(*form);
    return result;
  };
  // An object that names a supplement template gets that template's family or nothing; the general
  // choice below is not used as a fallback.
  const QString supplement = textOrEmpty(json::find(object, "manualSupplementTemplateId")).trimmed();
  if (!supplement.isEmpty()) {
    const Json *found = nullptr;
    // All templates are searched by id before any is tried by templateId. The search includes
    // drafts and older versions, because the match only identifies the family; the form returned
    // is still that family's newest, if it is a candidate.
    for (const char *key : {"id", "templateId"}) {
      for (const Json &form : templates) {
        if (work::textForm(json::find(form, key)) == supplement) {
          found = &form;
          break;
        }
      }
      if (found != nullptr) break;
    }
    if (found == nullptr) return {};
    const QString group = groupOf(*found);
    QList<const Json *> same;
    for (const Json *form : candidates) {
      if (groupOf(*form) == group) same.append(form);
    }
    return collect(same);
  }

  // Forms that list this object come first, then forms for its type, then all candidates. The
  // groups are not mixed: one form naming the object hides the forms that only name its type.
  QList<const Json *> forObject;
  for (const Json *form : candidates) {
    if (listHolds(enterpriseListValue(*form, "objectIds"), id)) forObject.append(form);
  }
  if (!forObject.isEmpty()) return collect(forObject);
  QList<const Json *> forType;
  for (const Json *form : candidates) {
    // The presence check matters when the object has no type: a form without objectType also reads
    // as empty text and would otherwise count as a match.
    if (textOrEmpty(json::find(*form, "objectType")) == type && work::presentValue(*form, "objectType") != nullptr) {
      forType.append(form);
    }
  }
  if (!forType.isEmpty()) return collect(forType);
  return collect(candidates);
}

}  // namespace veltro::records
