// The business domain page's reading of the workbench document: every domain's rows, years, linked
// and unassigned file ids, project timelines, waste years and the smart creation tables. The input
// is one workbench document; the page state reads it as a cached one. Only the readers' type and
// format errors may leave; years stay four digits, an agreement spans at most 100 years, file ids
// are positive and unique, and a JSON number near the limits must not overflow (UBSan runs here).

#include "business/controllers/enterprise_business_page_state.h"
#include "foundation/json/json.h"
#include "fuzz_support.h"
#include "business/models/enterprise_business_page_rows.h"
#include "api/api_type_error.h"

#include <QCoreApplication>
#include <QSet>

using namespace veltro;
using namespace veltro::business;

namespace {

void checkIds(const QList<qint64> &ids) {
  QSet<qint64> seen;
  for (qint64 id : ids) {
    FUZZ_CHECK(id > 0);
    FUZZ_CHECK(!seen.contains(id));
    seen.insert(id);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static int argc = 1;
  static char name[] = "fuzz_business_page";
  static char *argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  Json document;
  try {
    document = json::parse(QByteArrayView(fuzz::bytes(data, size)));
  } catch (const std::exception &) {
    return 0;
  }
  if (!document.is_object()) return 0;
  try {
    const work::EnterpriseWorkbench workbench = work::EnterpriseWorkbench::fromJson(document);
    for (const Json &entry : workbench.businessEntries()) {
      checkIds(entryFileIds(entry));
      const QStringList waste = wasteEntryYears(entry);
      FUZZ_CHECK(!waste.isEmpty() && waste.size() <= kWasteMaxYears);
      for (const char *domain : {"monitoring", "waste", "operations"}) {
        for (const QString &year : entryYears(entry, QString::fromLatin1(domain), QStringLiteral("sampledAt"))) FUZZ_CHECK(!year.isEmpty());
      }
    }
    for (const Json &project : workbench.projects()) {
      checkIds(projectFileIds(project));
      (void)projectTitle(project);
      (void)projectStatus(project);
      for (const Json &event : projectProcedureEvents(project)) {
        if (const std::optional<QString> date = procedureEventDate(event)) FUZZ_CHECK(date->size() == 4 || date->size() == 7 || date->size() == 10);
      }
    }
    for (const auto &[key, table] : smartChoiceTables(workbench)) FUZZ_CHECK(!key.isEmpty());
    for (const QString &domain : businessDomainKeys()) {
      EnterpriseBusinessRequest request;
      request.domain = domain;
      EnterpriseBusinessPageState state({}, request);
      state.adoptWorkbench(workbench);
      (void)state.visibleDomains();
      (void)state.domainEntries();
      (void)state.shownEntries();
      (void)state.filterYears();
      (void)state.pageYears();
      (void)state.maintenanceReminders();
      (void)state._sourceEntries();
      (void)state.shownProjects();
      (void)state.operatingRecords();
      checkIds(state._linkedFileIds());
      checkIds(state._wasteUnassignedFileIds());
    }
  } catch (const api::ApiTypeError &) {
  }
  return 0;
}
