// The presence endpoint's answers and the work agent's session rows: the envelope fails only with
// its own errors; a batch keeps only the asked ids with validities of 0..90 s, and reads the same
// twice; a session row is listed only for a text id, under "work:".

#include "fuzz_support.h"
#include "work/screens/enterprise_conversations_screen.h"
#include "api/api_exception.h"
#include "api/api_type_error.h"
#include "members/services/member_presence_service.h"

#include <QSet>

using namespace veltro;
using namespace veltro::members;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QByteArray input = fuzz::bytes(data, size);
  net::HttpResponse response;
  response.status = size > 0 && data[0] == '!' ? 500 : 200;
  response.body = input;
  Json reply;
  bool read = false;
  try {
    reply = MemberPresenceService::readReply(response);
    FUZZ_CHECK(reply.is_object());
    FUZZ_CHECK(response.status == 200);
    read = true;
  } catch (const api::ApiException &error) {
    FUZZ_CHECK(error.message() == QStringLiteral("在线状态暂不可用"));
  } catch (const api::ApiTypeError &) {
  }

  // The ids asked for: those the answer names and a few it may not.
  QList<qint64> asked{1, 2, 3, std::numeric_limits<qint64>::max()};
  const std::optional<Json> parsed = json::tryParse(QByteArrayView(input));
  const Json body = read ? reply : (parsed && parsed->is_object() ? *parsed : Json::object());
  if (const Json *members = json::find(body, "members"); members && members->is_array()) {
    for (const Json &member : *members) {
      if (const Json *id = member.is_object() ? json::find(member, "userId") : nullptr;
          id && id->is_number_integer() && !id->is_number_unsigned())
        asked.append(id->get<qint64>());
    }
  }
  try {
    const QHash<qint64, MemberPresenceService::BatchEntry> first = MemberPresenceService::readBatch(body, asked);
    const QHash<qint64, MemberPresenceService::BatchEntry> second = MemberPresenceService::readBatch(body, asked);
    FUZZ_CHECK(first.size() == second.size());
    const QSet<qint64> wanted(asked.begin(), asked.end());
    for (auto it = first.begin(); it != first.end(); ++it) {
      FUZZ_CHECK(wanted.contains(it.key()));
      FUZZ_CHECK(it->validForSeconds >= 0 && it->validForSeconds <= MemberPresenceService::kMaxValidSeconds);
      FUZZ_CHECK(second.value(it.key()).presence == it->presence);
    }
  } catch (const api::ApiTypeError &) {
  }

  if (parsed) {
    const std::optional<chat::AiChatSidebarSession> row = work::workHistoryRow(*parsed);
    const Json *id = parsed->is_object() ? json::find(*parsed, "id") : nullptr;
    FUZZ_CHECK(row.has_value() == (id != nullptr && id->is_string()));
    if (row) FUZZ_CHECK(row->id.startsWith(QStringLiteral("work:")));
  }
  return 0;
}
