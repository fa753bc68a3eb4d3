// The readers of record formats: field definitions and their checks and defaults, document rows and
// the record HTML, generated-record documents, record kinds, business times and outlets, daily
// objects and picker titles of a workbench, operating-record templates, and the print layout. The
// input is one JSON document used in every role. Only the readers' type and format errors may
// leave them; every document must be whole, and no text of the data may open a tag of its own.

#include "foundation/json/json.h"
#include "foundation/text/date_time.h"
#include "fuzz_support.h"
#include "records/models/enterprise_business_rows.h"
#include "records/models/enterprise_daily_objects.h"
#include "records/models/enterprise_form_values.h"
#include "records/models/enterprise_record_kind.h"
#include "records/models/record_business_time.h"
#include "api/api_type_error.h"
#include "records/services/operation_record_print_layout425.h"
#include "records/enterprise_record_html.h"

using namespace veltro;
using namespace veltro::records;

namespace {

// Runs one reader and swallows only api::ApiTypeError, the accepted refusal of a badly shaped
// document. Any other exception passes through and ends the fuzz run as a failure.
template <typename Read>
void tolerant(Read read) {
  try {
    read();
  } catch (const api::ApiTypeError &) {
  }
}

// Both ends are compared literally, so a document cut short fails. Tag names in HTML ignore case,
// hence the case-insensitive search; input text that holds "<script" must come out escaped to
// pass.
void checkDocument(const QString &html) {
  FUZZ_CHECK(html.startsWith(QLatin1String("<!doctype html><html lang=\"zh-CN\">")));
  FUZZ_CHECK(html.endsWith(QLatin1String("</footer></article></body></html>")));
  FUZZ_CHECK(!html.contains(QLatin1String("<script"), Qt::CaseInsensitive));
  FUZZ_CHECK(!html.contains(QLatin1String("<img"), Qt::CaseInsensitive));
}

// A missing key yields the whole document, so an input without "fields" or "values" still
// exercises those readers, with one value in both roles. The result is a reference into the
// document, which must outlive it.
const Json &member(const Json &document, const char *key) {
  const Json *value = json::find(document, key);
  return value != nullptr ? *value : document;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QByteArray bytes = fuzz::bytes(data, size);
  const QString text = QString::fromUtf8(bytes);

  const QString laidOut = operationRecordPrintLayout425(text);
  // The input may already hold this style tag, so the counts are compared: a text with two must
  // come out with three.
  FUZZ_CHECK(laidOut.count(QLatin1String("<style id=\"veltro-print-layout\">")) ==
             text.count(QLatin1String("<style id=\"veltro-print-layout\">")) + 1);
  // This works on the raw text and has to stay ahead of the JSON parse: a bare date such as
  // 2024-05-01 is not JSON and would return early there.
  if (enterpriseFormDateValid(text)) {
    FUZZ_CHECK(time::parseIsoWall(text).has_value());
    FUZZ_CHECK(!enterpriseFormDisplayDateTime(text).isEmpty());
  }

  const std::optional<Json> parsed = json::tryParse(bytes);
  if (!parsed) return 0;
  const Json &document = *parsed;
  const Json &fields = member(document, "fields");
  const Json &values = member(document, "values");

  if (fields.is_array()) {
    // These three calls stand outside tolerant, so even a type error from them fails the run. The
    // fixed epoch time keeps a default that depends on the clock reproducible.
    for (const Json &field : fields) {
      (void)validateEnterpriseFieldConfiguration(field);
      (void)enterpriseFieldOptions(field);
      (void)enterpriseFieldDefault(field, member(document, "actor"), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    }
  }
  tolerant([&] {
    const auto rows = recordDocumentRows(fields, values, QStringLiteral("running"));
    // One row per field, whatever the field holds: three fields give three rows, and fields that
    // are no array give none.
    FUZZ_CHECK(rows.size() == (fields.is_array() ? qsizetype(fields.size()) : 0));
    for (const auto &row : rows) FUZZ_CHECK(!row.unit.isEmpty());
  });
  tolerant([&] {
    // The raw input itself becomes row text and title, so a JSON string containing markup reaches
    // the HTML directly.
    checkDocument(enterpriseRecordHtml(fields, {{"说明", text.left(40)}}, {{"企业", text.left(20)}}, text.left(30), values));
  });
  // Each reader gets its own tolerant call, so a type error in one does not skip those after it.
  tolerant([&] { checkDocument(enterprisePresentedRecordHtml(member(document, "documentPresentation"))); });
  tolerant([&] { (void)recordObservationTimes(document); });
  tolerant([&] { (void)automaticRecordStateLabel(&document); });
  tolerant([&] { (void)enterpriseRecordKind(document); });
  tolerant([&] { (void)recordDatedTitle(document); });
  tolerant([&] { (void)enterpriseRecordPeriodSummary(document); });
  (void)recordMatchesDateRange(document, RecordDateRange{QDate(2024, 5, 1), QDate(2024, 5, 2)});
  (void)recordOutlets(document);
  (void)enterpriseDate(&document);
  (void)enterpriseIsBusinessObject(document);
  (void)enterpriseAutomaticRecordFacilityId(document);

  tolerant([&] {
    const work::EnterpriseWorkbench workbench = work::EnterpriseWorkbench::fromJson(document);
    const QList<Json> objects = enterpriseDailyObjects(workbench);
    const EnterprisePickerIndex index(objects);
    const QStringList titles = index.titles();
    FUZZ_CHECK(titles.size() == objects.size());
    for (const Json &object : objects) {
      (void)dailyObjectTitle(object, QStringLiteral("运行记录"));
      (void)dailyObjectDescription(object, objects);
      (void)index.matches(object, text.left(8));
      // The inner tolerant keeps a refusal for one object from ending the loop over the rest.
      tolerant([&] { (void)enterpriseOperatingRecordTemplates(workbench.formTemplates(), object); });
    }
    (void)enterpriseObjectName(workbench, document);
  });
  return 0;
}
