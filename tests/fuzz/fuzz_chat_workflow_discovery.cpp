// A workflow discovery on outside bytes: a JSON array of server rows (or a page of artifact jobs)
// applied to a small conversation. Invariants: nothing throws but a reader's own refusal; the
// messages stay sorted newest first; no row of another context or conversation, and none without
// the service's id, lands on a card; message ids stay unique, also when the same rows are applied
// again (a discovery after a resume); the same jobs applied again add no message.

#include "fuzz_support.h"
#include "chat/models/ai_chat_workflow_hydration.h"
#include "api/api_type_error.h"

#include <QSet>

using namespace veltro;
using namespace veltro::chat;

namespace {

const QString kContext = QStringLiteral("org_member:7");
const QString kSession = QStringLiteral("sess_1");

QList<ChatMessage> conversation() {
  const QDateTime t0 = QDateTime::fromString(QStringLiteral("2026-03-01T08:00:00Z"), Qt::ISODate);
  QList<ChatMessage> messages;
  for (int i = 0; i < 4; ++i) {
    ChatMessage m;
    m.id = QStringLiteral("m%1").arg(i);
    m.isUser = i % 2 == 0;
    m.turnId = QStringLiteral("t%1").arg(i / 2);
    m.timestamp = t0.addSecs(i * 60);
    if (i == 0) {
      AiChatWorkflow w;
      w.id = QStringLiteral("m0_spreadsheet_5_0");
      w.taskId = QStringLiteral("wf1");
      w.contextId = kContext;
      w.chatSessionId = kSession;
      w.files = {AiChatWorkflowFile{5, QStringLiteral("a.xlsx"), {}}};
      m.workflows = {w};
    }
    messages.prepend(m);
  }
  return messages;
}

void checkScope(const QList<ChatMessage> &messages) {
  for (qsizetype i = 1; i < messages.size(); ++i) FUZZ_CHECK(messages.at(i - 1).timestamp >= messages.at(i).timestamp);
  for (const ChatMessage &m : messages) {
    for (const AiChatWorkflow &w : m.workflows) {
      FUZZ_CHECK(w.contextId.trimmed() == kContext);
      FUZZ_CHECK(w.chatSessionId.trimmed() == kSession);
      FUZZ_CHECK(!w.id.trimmed().isEmpty() && !w.taskId.trimmed().isEmpty());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::optional<Json> parsed = json::tryParse(fuzz::bytes(data, size));
  if (!parsed) return 0;
  if (parsed->is_array()) {
    QList<Json> rows;
    for (const Json &row : *parsed) rows << row;
    QList<ChatMessage> messages = conversation();
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-02T08:00:00Z"), Qt::ISODate);
    (void)applyAiChatServerWorkflowRows(messages, rows, kContext, kSession, now);
    checkScope(messages);
    const auto checkUnique = [&] {
      QSet<QString> ids;
      for (const ChatMessage &m : messages) {
        FUZZ_CHECK(!ids.contains(m.id));
        ids.insert(m.id);
      }
    };
    checkUnique();
    (void)applyAiChatServerWorkflowRows(messages, rows, kContext, kSession, now);
    checkScope(messages);
    checkUnique();
  } else if (parsed->is_object()) {
    try {
      const ArtifactWorkflowPage page = ArtifactWorkflowPage::fromJson(*parsed);
      QList<ChatMessage> messages = conversation();
      (void)applyAiChatArtifactWorkflows(messages, page.jobs, kContext, kSession, QStringLiteral("一号工厂"));
      checkScope(messages);
      const qsizetype count = messages.size();
      (void)applyAiChatArtifactWorkflows(messages, page.jobs, kContext, kSession, QString());
      FUZZ_CHECK(messages.size() == count);
    } catch (const AiChatFormatError &) {
    } catch (const api::ApiTypeError &) {
    }
  }
  return 0;
}
