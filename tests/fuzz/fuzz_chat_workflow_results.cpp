// Workflow result checks on outside text: a service row of a card (JSON) or raw result Markdown.
// Invariants: cleaning is idempotent and leaves no control characters but tab and line feed; the
// completeness verdict of cleaned text does not change when it is cleaned again; a link that passes
// is https with a host and without user information; a resolved EIA result link is http(s) with a host;
// the completeness verdict equals the rules applied step by step on whole lines (the reference below,
// the plain form of the one-pass check).

#include "fuzz_support.h"
#include "chat/models/ai_chat_workflow_results.h"
#include "eia/models/eia_review_links.h"

#include <QRegularExpression>
#include <QUrl>
#include <algorithm>

#include "foundation/text/text_patterns.h"

using namespace veltro;
using namespace veltro::chat;

namespace {

// The completeness rules one after the other, on copies of the lines, the phrase key of the whole
// joined text.
bool referenceIsIncomplete(const QString &markdown) {
  static const QRegularExpression comment(QStringLiteral("<!--.*?-->"), QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression announcementEnd = text::ecmaRegex(
      QStringLiteral("(?:^|[，,。；;:：") + text::kEcmaSpaceClass.toString() +
      QStringLiteral("])(?:具体|主要)?(?:分析|处理)?(?:结果|发现|结论|明细|内容)(?:如下|为)\\z"));
  QString value = markdown;
  value.remove(comment);
  value = text::trimEcma(value);
  if (value.isEmpty()) return true;
  const QStringList lines = value.split(u'\n');
  if (_workflowResultMarkdownHasUnclosedFence(lines)) return true;
  const QStringList outside = _workflowResultLinesOutsideFences(lines);
  if (_workflowResultMarkdownHasHeaderOnlyTable(outside) || _workflowResultMarkdownEndsWithHeading(outside)) return true;
  QStringList content;
  for (const QString &line : lines) {
    const QString t = text::trimEcma(line);
    if (!t.isEmpty() && !_workflowResultLineIsFence(t)) content.append(t);
  }
  if (content.isEmpty()) return true;
  if (std::all_of(content.cbegin(), content.cend(), [](const QString &l) { return _workflowResultLineIsPlaceholder(l); })) {
    return true;
  }
  QStringList plain;
  for (const QString &line : content) plain.append(_workflowResultPlainLine(line));
  const QString joined = text::trimEcma(plain.join(u' '));
  const auto markup = [](QChar c) {
    return c == u'#' || c == u'*' || c == u'_' || c == u'`' || c == u'>' || c == u'-' || text::isEcmaSpace(c.unicode());
  };
  if (std::all_of(joined.cbegin(), joined.cend(), markup)) return true;
  return announcementEnd.match(_workflowResultPhraseKey(joined)).hasMatch();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QByteArray bytes = fuzz::bytes(data, size);
  const QString text = QString::fromUtf8(bytes);

  const QString clean = sanitizeTrustedAiChatWorkflowResultMarkdown(text);
  FUZZ_CHECK(sanitizeTrustedAiChatWorkflowResultMarkdown(clean) == clean);
  for (const QChar c : clean) FUZZ_CHECK(c.unicode() > 0x1F ? c.unicode() != 0x7F : (c == u'\t' || c == u'\n'));
  FUZZ_CHECK(aiChatWorkflowResultMarkdownIsIncomplete(clean) ==
             aiChatWorkflowResultMarkdownIsIncomplete(sanitizeTrustedAiChatWorkflowResultMarkdown(clean)));
  FUZZ_CHECK(aiChatWorkflowResultMarkdownIsIncomplete(text) == referenceIsIncomplete(text));
  FUZZ_CHECK(aiChatWorkflowResultMarkdownIsIncomplete(clean) == referenceIsIncomplete(clean));

  if (const std::optional<QString> link = safeAiChatWorkflowMarkdownLink(text.left(2048))) {
    const QUrl url(*link);
    FUZZ_CHECK(url.scheme().toLower() == u"https" && !url.host().isEmpty() && url.userInfo().isEmpty());
  }
  if (const std::optional<QString> link = eia::resolveSafeEiaReviewResultUri(text.left(2048), QStringLiteral("https://svc.example/api"))) {
    const QUrl url(*link);
    FUZZ_CHECK((url.scheme() == u"https" || url.scheme() == u"http") && !url.host().isEmpty() && url.userInfo().isEmpty());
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
