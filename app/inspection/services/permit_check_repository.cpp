/*
 * Merges two answers into the permit check list: the special works and the archive's inspection
 * overview. `load` fetches the works, then the overview, takes the "procedures" node from it and
 * passes both to the static `rows`, which does the merging without any member. The automatic row
 * leads if there is one, followed by one row for each distinct work id that carries a permit
 * review.
 */
#include "inspection/services/permit_check_repository.h"

#include "archive/models/inspection_overview.h"
#include "api/api_type_error.h"
#include "archive/services/environmental_archive_repository.h"
#include "work/services/enterprise_work_service.h"

namespace veltro::inspection {

namespace {

// The text form of an id as the map keys it ("7" and 7 are one work).
std::string idText(const Json &id) {
  // A string is used as it is and anything else as its JSON text. A missing id arrives as null and
  // gives "null".
  if (id.is_string()) return id.get<std::string>();
  return id.dump();
}

}  // namespace

PermitCheckRepository::~PermitCheckRepository() = default;

EnterprisePermitCheckRepository::EnterprisePermitCheckRepository(
    std::shared_ptr<work::EnterpriseWorkService> workService, QString organizationWorkspaceId, QString contextId,
    std::shared_ptr<archive::ApiEnvironmentalArchiveRepository> archiveRepository)
    : m_workService(std::move(workService)),
      m_organizationWorkspaceId(std::move(organizationWorkspaceId)),
      m_contextId(std::move(contextId)),
      m_archive(std::move(archiveRepository)) {}

// Absent and malformed parts are treated differently. Missing or null "works" or "fields" and a
// "permitReview" that is no object are passed over, while a wrong type for "works", a work or
// "fields" throws.
QList<Json> EnterprisePermitCheckRepository::rows(const Json &specialWorks, const Json *proceduresResult, bool stale) {
  // The works of this load only, by id text, in the order first seen; a repeat replaces in place.
  std::vector<std::pair<std::string, Json>> works;
  if (const Json *list = json::find(specialWorks, "works"); list && !list->is_null()) {
    if (!list->is_array()) throw api::ApiTypeError("works is not a list");
    for (const Json &work : *list) {
      if (!work.is_object()) throw api::ApiTypeError("a work is not an object");
      const Json *fields = json::find(work, "fields");
      if (!fields || fields->is_null()) continue;
      if (!fields->is_object()) throw api::ApiTypeError("fields is not an object");
      const Json *review = json::find(*fields, "permitReview");
      if (!review || !review->is_object()) continue;
      const std::string key = idText(work.contains("id") ? work["id"] : Json());
      // Works with ids 5, 7 and "5" give two rows in the order 5, 7, the first with the content of
      // the last work. A repeat without a permit review never gets here, so it leaves the earlier
      // one in place.
      auto at = std::find_if(works.begin(), works.end(), [&key](const auto &entry) { return entry.first == key; });
      if (at != works.end()) {
        at->second = work;
      } else {
        works.emplace_back(key, work);
      }
    }
  }
  QList<Json> out;
  if (proceduresResult && proceduresResult->is_object()) {
    if (const Json *review = json::find(*proceduresResult, "permitReview"); review && review->is_object()) {
      Json row = *review;
      const Json generatedAt = proceduresResult->contains("generatedAt") ? (*proceduresResult)["generatedAt"] : Json();
      // A `generatedAt` of "T1" gives the id "automatic-permit:T1"; a missing one gives
      // "automatic-permit:null". These members are written after the review was copied, so they
      // win over members of the same name in it.
      row["id"] = std::string(kAutomaticPrefix) + (generatedAt.is_string() ? generatedAt.get<std::string>()
                                                                            : generatedAt.dump());
      row["canEdit"] = false;
      row["automatic"] = true;
      row["stale"] = stale;
      row["generatedAt"] = generatedAt;
      row["model"] = proceduresResult->contains("model") ? (*proceduresResult)["model"] : Json();
      out.append(row);
    }
  }
  for (const auto &[key, work] : works) {
    // Indexing a constant object needs the key to exist; the first loop kept only works that have
    // both levels.
    Json row = work["fields"]["permitReview"];
    row["id"] = work.contains("id") ? work["id"] : Json();
    const Json *canEdit = json::find(work, "canEdit");
    // Only a JSON true allows editing: a missing value, 1 or "true" gives false.
    row["canEdit"] = canEdit && canEdit->is_boolean() && canEdit->get<bool>();
    out.append(row);
  }
  return out;
}

QCoro::Task<QList<Json>> EnterprisePermitCheckRepository::load() {
  // Local copies keep both services alive and the context fixed while the coroutine is suspended,
  // without going back to the members.
  const auto workService = m_workService;
  const auto archive = m_archive;
  const QString contextId = m_contextId;
  const Json specialWorks = co_await workService->loadSpecialWorks();
  // Checked now, so a malformed answer fails before the second call.
  (void)rows(specialWorks, nullptr, false);
  const archive::InspectionOverview overview = co_await archive->inspectionOverview(contextId);
  const Json *result = nullptr;
  bool stale = false;
  // `result` points to this copy, so it has to live outside the loop until `rows` has read it.
  Json kept;
  for (const archive::InspectionNode &node : overview.nodes) {
    // The first "procedures" node decides. If it has no result, the pointer stays null and the
    // list has no automatic row.
    if (node.key != u"procedures") continue;
    if (node.result) {
      kept = *node.result;
      result = &kept;
    }
    stale = node.stale;
    break;
  }
  co_return rows(specialWorks, result, stale);
}

}  // namespace veltro::inspection
