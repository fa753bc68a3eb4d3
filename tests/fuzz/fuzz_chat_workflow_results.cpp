// Workflow result checks on outside text: a service row of a card (JSON) or raw result Markdown.
// Invariants: cleaning is idempotent and leaves no control characters but tab and line feed; the
// completeness verdict of cleaned text does not change when it is cleaned again; a link that passes
// is https with a host and without user information; a resolved EIA result link is http(s) with a host.

#include "fuzz_support.h"
#include "models/chat/ai_chat_workflow_results.h"
#include "models/eia/eia_review_links.h"

#include <QUrl>

using namespace veltro;
using namespace veltro::chat;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QByteArray bytes = fuzz::bytes(data, size);
  const QString text = QString::fromUtf8(bytes);

  const QString clean = sanitizeTrustedAiChatWorkflowResultMarkdown(text);
  FUZZ_CHECK(sanitizeTrustedAiChatWorkflowResultMarkdown(clean) == clean);
  for (const QChar c : clean) FUZZ_CHECK(c.unicode() > 0x1F ? c.unicode() != 0x7F : (c == u'\t' || c == u'\n'));
  FUZZ_CHECK(aiChatWorkflowResultMarkdownIsIncomplete(clean) ==
             aiChatWorkflowResultMarkdownIsIncomplete(sanitizeTrustedAiChatWorkflowResultMarkdown(clean)));

  if (const std::optional<QString> link = safeAiChatWorkflowMarkdownLink(text.left(2048))) {
    const QUrl url(*link);
    FUZZ_CHECK(url.scheme().toLower() == u"https" && !url.host().isEmpty() && url.userInfo().isEmpty());
  }
  if (const std::optional<QString> link = eia::resolveSafeEiaReviewResultUri(text.left(2048), QStringLiteral("https://svc.example/api"))) {
    const QUrl url(*link);
    FUZZ_CHECK((url.scheme() == u"https" || url.scheme() == u"http") && !url.host().isEmpty());
  }

  const std::optional<Json> parsed = json::tryParse(bytes);
  if (parsed && parsed->is_object()) {
    try {
      const AiChatWorkflow w = AiChatWorkflow::fromBackendJson(*parsed);
      const bool usable = aiChatWorkflowHasUsableResult(w);
      if (aiChatWorkflowHasInlineChartResult(w)) FUZZ_CHECK(usable);
    } catch (const AiChatFormatError &) {
    }
  }
  return 0;
}
