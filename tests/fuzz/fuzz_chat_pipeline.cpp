// The reply pipeline of the chat: the input's bytes are a reply's UTF-8 text. Invariants: nothing
// crashes; every token of the pre-pass appears in its Markdown exactly once and nothing else looks
// like one; a sanitise that is not partial leaves an even number of fence lines; the parse test
// holds for what the sanitiser gives; the memoised rendering agrees with the stages run alone; the
// session list's line of the reply is one trimmed line without emphasis marks.

#include "fuzz_support.h"
#include "chat/models/ai_chat_text.h"
#include "chat/widgets/ai_chat_reply_pipeline.h"

#include <QCoreApplication>
#include <QRegularExpression>

using namespace veltro::chat;

namespace {

void checkTokens(const AiChatMarkdownPrepass &pass) {
  FUZZ_CHECK(pass.markdown.count(QChar(kAiChatTokenOpen)) == pass.tokens.size());
  FUZZ_CHECK(pass.markdown.count(QChar(kAiChatTokenClose)) == pass.tokens.size());
  for (qsizetype i = 0; i < pass.tokens.size(); ++i) {
    FUZZ_CHECK(pass.markdown.count(aiChatMarkdownTokenText(i)) == 1);
    const AiChatMarkdownToken &token = pass.tokens.at(i);
    if (token.kind == AiChatMarkdownTokenKind::inlineFormula) FUZZ_CHECK(!token.text.isEmpty());
    if (token.kind == AiChatMarkdownTokenKind::file || token.kind == AiChatMarkdownTokenKind::invalidFile) {
      FUZZ_CHECK(!token.text.isEmpty());
      for (const QChar c : token.text) FUZZ_CHECK(c >= u'0' && c <= u'9');
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  // Kept to the end: destroying it at exit crashes in the library's thread storage.
  new QCoreApplication(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 64 * 1024) return 0;
  const QString text = QString::fromUtf8(veltro::fuzz::bytes(data, size));

  const QString display = normalizeAiChatReplyForDisplay(text);
  const QString finished = _sanitizeMarkdownForRender(display, false);
  static const QRegularExpression fence(QStringLiteral("(^|\\n)```"));
  qsizetype fences = 0;
  for (auto it = fence.globalMatch(finished); it.hasNext(); it.next()) ++fences;
  FUZZ_CHECK(fences % 2 == 0);
  FUZZ_CHECK(_canParseMarkdownSafely(finished));

  (void)_sanitizeMarkdownForRender(display, true);
  checkTokens(aiChatMarkdownPrepass(text));
  const AiChatReplyRendering rendering = aiChatRenderReply(text, true);
  checkTokens(rendering.prepass);
  FUZZ_CHECK(rendering.display == display);
  // The session list's line of the answer: one line, trimmed, no emphasis marks left.
  const QString preview = aiChatSessionPreviewText(text);
  FUZZ_CHECK(!preview.contains(u'\n'));
  FUZZ_CHECK(preview == preview.trimmed());
  FUZZ_CHECK(!preview.contains(QStringLiteral("**")));
  return 0;
}
