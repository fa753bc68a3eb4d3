// The readers of the operation report script's answers, the result-delivery script's answers and
// the records the record browser lists. The input is: one byte of flags (print mode, and which
// status to read the answer with), then up to three lines (content type, content disposition, and
// the rest as the body). A delivery is either a file whose name is one base name ending in the
// extension of the delivered kind, or fails with the repository's own failure; the envelope reader
// fails with nothing else; the result-delivery reader fails only with its failure, a parse error or
// a type error; a record of any shape gives a browser entry without failing, and a period answer
// is accepted or refused with the format error only.

#include "records/controllers/period_records_state.h"
#include "records/controllers/record_browser_state.h"
#include "fuzz_support.h"
#include "work/models/enterprise_rows.h"
#include "api/api_type_error.h"
#include "records/services/enterprise_operation_reports420_repository.h"
#include "records/services/government_workspace_client.h"

using namespace veltro;
using namespace veltro::records;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t flags = data[0];
  const QByteArray rest = fuzz::bytes(data + 1, size - 1);
  const QList<QByteArray> parts = rest.split('\n');
  const QByteArray type = parts.value(0);
  const QByteArray disposition = parts.value(1);
  const qsizetype bodyAt = std::min<qsizetype>(rest.size(), type.size() + disposition.size() + 2);
  const QByteArray body = rest.mid(bodyAt);
  const bool print = flags & 1;
  static const int statuses[] = {200, 200, 400, 500};
  const int status = statuses[(flags >> 1) & 3];

  try {
    const OperationRecordDelivery delivery = EnterpriseOperationReports420Repository::readDelivery(status, type, disposition, body, print);
    const QString &name = delivery.name;
    FUZZ_CHECK(!name.isEmpty());
    FUZZ_CHECK(!name.contains(u'/') && !name.contains(u'\\') && !name.startsWith(u'.'));
    for (const QChar c : name) FUZZ_CHECK(c.unicode() >= 0x20 && c.unicode() != 0x7f);
    const QString lower = name.toLower();
    FUZZ_CHECK(lower.endsWith(u".pdf") || lower.endsWith(u".png") || lower.endsWith(u".zip") || lower.endsWith(u".html"));
    if (print) FUZZ_CHECK(lower.endsWith(u".html"));
    FUZZ_CHECK(delivery.bytes == body);
  } catch (const OperationReportsException &e) {
    FUZZ_CHECK(!e.message().isEmpty());
  }
  try {
    (void)EnterpriseOperationReports420Repository::readEnvelope(status, body);
  } catch (const OperationReportsException &) {
  }
  try {
    const Json reply = GovernmentWorkspaceClient::readReply(status, body, QUrl(QStringLiteral("https://api.example/a/government_workspace.php")));
    FUZZ_CHECK(reply.is_object());
    if (const Json *path = json::find(reply, "path"); path && path->is_string()) FUZZ_CHECK(json::find(reply, "url") != nullptr);
  } catch (const FieldInspectionException &) {
  } catch (const json::ParseError &) {
  } catch (const api::ApiTypeError &) {
  }
  if (const std::optional<Json> document = json::tryParse(QByteArrayView(body))) {
    const RecordBrowserEntry entry = RecordBrowserState::entryOf(*document);
    FUZZ_CHECK(entry.searchText == entry.searchText.toLower());
    try {
      (void)PeriodRecordsState::checkAnswer(*document);
    } catch (const work::EnterpriseFormatError &) {
    }
  }
  return 0;
}
