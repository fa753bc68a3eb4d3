// The readers of a work session's replies and registrations. The input is one JSON document
// {"files", "messages", "baseline", "payload", "reply", "manifest", "result"} (anything else reads
// as empty): the business messages are a subsequence of the messages and the final message is the
// last of them; the report result sorts every candidate into exactly one of report, formats and
// previous; a delivery hand-off survives its JSON form; the reply readers throw only their format
// error.

#include "fuzz_support.h"
#include "work/models/work_business_messages.h"
#include "work/models/work_delivery_request.h"
#include "work/models/work_report_result.h"
#include "work/services/work_session_service.h"

using namespace veltro;

namespace {

QList<Json> listOf(const Json &document, const char *key) {
  QList<Json> out;
  const auto it = document.find(key);
  if (it != document.end() && it->is_array()) {
    for (const Json &item : *it) out.append(item);
  }
  return out;
}

Json memberOf(const Json &document, const char *key) {
  const auto it = document.find(key);
  return it != document.end() ? *it : Json();
}

template <typename Read>
void expectFormatErrorOnly(Read read) {
  try {
    read();
  } catch (const work::WorkFormatError &) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::optional<Json> parsed = json::tryParse(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
  if (!parsed || !parsed->is_object()) return 0;
  const Json &document = *parsed;
  const QList<Json> files = listOf(document, "files");
  const QList<Json> messages = listOf(document, "messages");

  const QList<Json> business = work::workBusinessMessages(messages);
  qsizetype at = 0;
  for (const Json &message : business) {
    while (at < messages.size() && messages.at(at) != message) ++at;
    FUZZ_CHECK(at < messages.size());
    ++at;
  }
  if (const std::optional<Json> last = work::workFinalMessage(messages)) {
    FUZZ_CHECK(!business.isEmpty() && business.last() == *last);
  }

  const Json baseline = memberOf(document, "baseline");
  for (const bool presentation : {false, true}) {
    const work::WorkReportResult result(files, messages, baseline.is_null() ? std::nullopt : std::optional(baseline),
                                        presentation);
    qsizetype sorted = result.formats().size() + result.previous().size() + (result.report() ? 1 : 0);
    qsizetype outputs = 0;
    for (const Json &file : files) {
      const auto path = file.is_object() ? file.find("path") : file.end();
      if (file.is_object() && path != file.end() && path->is_string() && path->get<std::string>().starts_with("outputs/")) ++outputs;
    }
    FUZZ_CHECK(sorted + result.other().size() == outputs);
    (void)result.fileRevision();
  }

  if (const auto handoff = work::WorkDeliveryHandoff::fromPayload(memberOf(document, "payload"))) {
    FUZZ_CHECK(!handoff->artifactKind().isEmpty());
    for (const qint64 id : handoff->attachmentFileIds()) FUZZ_CHECK(id > 0);
    FUZZ_CHECK(work::WorkDeliveryHandoff::fromPayload(Json{{"workDeliveryRequest", handoff->toJson()}}) == handoff);
  }

  const Json reply = memberOf(document, "reply");
  expectFormatErrorOnly([&] { (void)work::WorkSessionService::readStatus(reply); });
  expectFormatErrorOnly([&] { (void)work::WorkSessionService::readFiles(reply); });
  expectFormatErrorOnly([&] { (void)work::WorkSessionService::readTable(reply, QStringLiteral("outputs/t.xlsx"), std::nullopt); });
  const Json manifest = memberOf(document, "manifest");
  expectFormatErrorOnly([&] {
    const Json entry = work::WorkSessionService::reviewResultEntry(manifest);
    FUZZ_CHECK(entry.is_object());
  });
  expectFormatErrorOnly([&] { work::WorkSessionService::checkReviewResult(memberOf(document, "result"), manifest); });
  try {
    (void)work::WorkSessionService::readManifest(json::dumpCompact(manifest));
  } catch (const work::WorkFormatError &) {
  } catch (const json::ParseError &) {
  }
  return 0;
}
