// The expert's stored conversation and the service's session and turn documents: any bytes read as
// a snapshot, a session's messages or a turn give messages of the two roles only, each with an id;
// written back and read again they are the same messages.

#include "fuzz_support.h"
#include "expert/models/ai_expert_models.h"

using namespace veltro;
using namespace veltro::expert;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::optional<Json> document = json::tryParse(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
  if (!document) return 0;
  const QDateTime now(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC);
  int serial = 0;
  const auto newId = [&serial] { return QStringLiteral("id%1").arg(++serial); };

  const AiExpertSnapshotTurn turn = readAiExpertSnapshotTurn(*document);
  FUZZ_CHECK(turn.turnId.isEmpty() == turn.turnMessageId.isEmpty());
  const QList<ChatMessage> restored = decodeAiExpertSnapshotMessages(*document, turn.turnMessageId, now, newId);
  const Json *messages = json::find(*document, "messages");
  const QList<ChatMessage> session = decodeAiExpertSessionMessages(messages != nullptr ? *messages : Json::array(), now, newId);
  const chat::SecondaryKbAdoptedExperienceMetadata metadata = _answerMetadataFromPayload(*document);
  (void)metadata;
  for (const QList<ChatMessage> *list : {&restored, &session}) {
    for (const ChatMessage &message : *list) FUZZ_CHECK(!message.id.isEmpty() && message.timestamp.isValid());
  }

  AiExpertSnapshotState state;
  state.messagesOldestFirst = restored;
  state.activeTurnId = turn.turnId;
  state.activeTurnMessageId = turn.turnMessageId;
  state.updatedAt = now;
  const Json written = encodeAiExpertSnapshot(state);
  const QList<ChatMessage> again = decodeAiExpertSnapshotMessages(written, turn.turnMessageId, now, newId);
  FUZZ_CHECK(again.size() == restored.size());
  for (qsizetype i = 0; i < again.size(); ++i) {
    FUZZ_CHECK(again.at(i).id == restored.at(i).id && again.at(i).isUser == restored.at(i).isUser &&
               again.at(i).content == restored.at(i).content);
    FUZZ_CHECK(again.at(i).citationBasisItems.size() == restored.at(i).citationBasisItems.size());
  }
  return 0;
}
