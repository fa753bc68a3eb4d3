// The call endpoint's answers and its signalling pages: an answer fails only with the endpoint's
// own errors, carrying the HTTP status; a call, a poll list and a signal page read the same twice,
// and a page's signals keep their order.

#include "fuzz_support.h"
#include "api/api_exception.h"
#include "api/api_type_error.h"
#include "members/services/member_call_service.h"

using namespace veltro;
using namespace veltro::members;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QByteArray input = fuzz::bytes(data, size);
  net::HttpResponse response;
  // The first byte picks the status, so refusals and broken 5xx bodies are reached too.
  response.status = size > 0 && data[0] == '!' ? 500 : (size > 0 && data[0] == '?' ? 409 : 200);
  response.body = size > 0 && (data[0] == '!' || data[0] == '?') ? input.mid(1) : input;
  Json reply = Json::object();
  try {
    reply = MemberCallService::readReply(response);
    FUZZ_CHECK(reply.is_object());
    FUZZ_CHECK(response.status == 200);
  } catch (const api::ApiException &error) {
    FUZZ_CHECK(error.errorCode() == response.status);
    const std::optional<Json> parsed = json::tryParse(QByteArrayView(response.body));
    if (!parsed || !parsed->is_object()) FUZZ_CHECK(error.errorKey() == QStringLiteral("CALL_INVALID_RESPONSE"));
  }

  const auto read = [](auto reader) {
    try {
      reader();
    } catch (const api::ApiTypeError &) {
    }
  };
  read([&] {
    const QList<MemberCall> first = MemberCallService::readCalls(reply);
    const QList<MemberCall> second = MemberCallService::readCalls(reply);
    FUZZ_CHECK(first.size() == second.size());
    for (qsizetype i = 0; i < first.size(); ++i) FUZZ_CHECK(first.at(i).callId == second.at(i).callId);
  });
  read([&] {
    const MemberCallUpdate update = MemberCallUpdate::fromJson(reply);
    const Json *signals = json::find(reply, "signals");
    FUZZ_CHECK(signals != nullptr && signals->is_array());
    FUZZ_CHECK(update.signals.size() == static_cast<qsizetype>(signals->size()));
    const MemberCallUpdate again = MemberCallUpdate::fromJson(reply);
    FUZZ_CHECK(again.nextAfterSignalId == update.nextAfterSignalId);
    for (qsizetype i = 0; i < update.signals.size(); ++i) {
      FUZZ_CHECK(update.signals.at(i).payload.is_object());
      FUZZ_CHECK(update.signals.at(i).id == again.signals.at(i).id);
      FUZZ_CHECK(update.signals.at(i).type == again.signals.at(i).type);
    }
  });
  read([&] { (void)MemberCallIceConfig::fromJson(reply); });
  return 0;
}
