// The expert's Markdown sanitiser on any answer text (UTF-8 of the input): it never fails, leaves no
// run of three line feeds and no trailing blank, closes every fence in final mode, and the
// committed text of a typed answer is never longer than the whole answer's; the streaming sanitiser
// equals the whole text's sanitising at every step of typing.

#include "foundation/text/text_patterns.h"
#include "fuzz_support.h"
#include "expert/widgets/ai_expert_markdown.h"

using namespace veltro;

namespace {

qsizetype fenceLines(const QString &text) {
  qsizetype count = text.startsWith(QStringLiteral("```")) ? 1 : 0;
  for (qsizetype at = text.indexOf(QStringLiteral("\n```")); at >= 0; at = text.indexOf(QStringLiteral("\n```"), at + 1)) ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
  for (const bool streaming : {false, true}) {
    const QString out = expert::_sanitizeMarkdownForRender(text, streaming);
    FUZZ_CHECK(!out.contains(QStringLiteral("\n\n\n")));
    FUZZ_CHECK(out.isEmpty() || !text::isTrimSpace(out.back().unicode()));
    if (!streaming) FUZZ_CHECK(fenceLines(out) % 2 == 0);
  }
  // Typed out in pieces (cut points from the text's own characters), the streaming sanitiser gives
  // what the whole text sanitised gives at every step.
  expert::AiExpertStreamingSanitizer streaming;
  for (qsizetype at = 0; text.size() <= 4096 && at < text.size();) {
    at = std::min(text.size(), at + 1 + qsizetype(text.at(at).unicode() % 23));
    const QString shown = text.left(at);
    FUZZ_CHECK(streaming.sanitize(shown) == expert::_sanitizeMarkdownForRender(shown, true));
  }
  const QString typed = expert::aiExpertCommittedText(true, text);
  const QString done = expert::aiExpertCommittedText(false, text);
  FUZZ_CHECK(typed.size() <= done.size());
  return 0;
}
