// The expert screen's hot paths against independent references, interleaved in every iteration,
// medians and ratios as counters:
//   - one playback step of a 20,000-character answer with 40 formulas and 10 tables (the next line
//     revealed, the display normaliser, the committed lines through the row's streaming sanitiser,
//     their pre-pass into the kit's streamed Markdown and its layout at the row's width; budget
//     8 ms) against QTextDocument::setMarkdown of the same text;
//   - the sanitiser on a 100 KB answer (final mode, table repair included) against md4c's md_parse of
//     the same bytes with empty callbacks;
//   - saving a 20-message snapshot (the document built, written compactly to its 0600 file; budget
//     5 ms) against nlohmann::ordered_json::dump of the same document.

#include "interleaved.h"
#include "expert/models/ai_expert_models.h"
#include "expert/models/ai_expert_text.h"
#include "expert/services/ai_expert_storage.h"
#include "chat/widgets/ai_chat_reply_pipeline.h"
#include "expert/widgets/ai_expert_markdown.h"
#include "kit/streaming_markdown.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTextDocument>

#include <benchmark/benchmark.h>
#include <md4c.h>

using namespace veltro;
using namespace veltro::expert;

namespace {

constexpr int kWidth = 720;

// An answer of about `chars` characters with `formulas` formulas and `tables` tables spread over it.
QString answer(qsizetype chars, int formulas, int tables) {
  QString out;
  int f = 0;
  int t = 0;
  for (int n = 1; out.size() < chars; ++n) {
    out += QStringLiteral("## %1. 排放口与监测要求\n根据《排污许可管理条例》第 %1 条，企业应当按证排污、按时提交执行报告，并保存原始监测记录不少于五年。\n")
               .arg(n);
    if (f < formulas) {
      out += QStringLiteral("日排放量按 $Q_%1 = \\sum_{i=1}^{n} q_i t_i$ 计算，浓度折算为 $C_%1 = C \\cdot \\frac{21 - O_s}{21 - O}$。\n").arg(n);
      f += 2;
    }
    if (t < tables && n % 2 == 0) {
      out += QStringLiteral("| 指标 | 实测 | 限值 | 单位 |\n|---|---|---|---|\n| COD | %1 | 50 | mg/L |\n| 氨氮 | 4.%1 | 5 | mg/L |\n| 总磷 | 0.%1 | 0.5 | mg/L |\n\n")
                 .arg(30 + n % 17);
      ++t;
    }
    out += QStringLiteral("- 核对在线监测记录与手工监测报告\n- 发现超标立即上报并排查原因\n\n");
  }
  return out.left(chars);
}

QString withFormulaImages(const chat::AiChatMarkdownPrepass &pass) {
  QString out;
  out.reserve(pass.markdown.size());
  for (qsizetype i = 0; i < pass.markdown.size(); ++i) {
    if (pass.markdown.at(i).unicode() != chat::kAiChatTokenOpen) {
      out += pass.markdown.at(i);
      continue;
    }
    const qsizetype close = pass.markdown.indexOf(QChar(chat::kAiChatTokenClose), i);
    out += QStringLiteral("![](veltro-formula:") + pass.markdown.mid(i + 1, close - i - 1) + u')';
    i = close;
  }
  return out;
}

void mdParse(const QByteArray &utf8) {
  MD_PARSER parser{};
  parser.flags = MD_DIALECT_GITHUB | MD_FLAG_NOHTML;
  parser.enter_block = [](MD_BLOCKTYPE, void *, void *) { return 0; };
  parser.leave_block = [](MD_BLOCKTYPE, void *, void *) { return 0; };
  parser.enter_span = [](MD_SPANTYPE, void *, void *) { return 0; };
  parser.leave_span = [](MD_SPANTYPE, void *, void *) { return 0; };
  parser.text = [](MD_TEXTTYPE, const MD_CHAR *, MD_SIZE, void *) { return 0; };
  benchmark::DoNotOptimize(md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, nullptr));
}

void BM_PlaybackStep(benchmark::State &state) {
  const QString full = answer(20000, 40, 10);
  // The line ends of the last thousand characters: each step reveals up to the next one, so every
  // step commits a line and lays it out (the costly case; other ticks only reveal characters).
  QList<qsizetype> ends;
  for (qsizetype at = full.indexOf(u'\n', 19000); at >= 0; at = full.indexOf(u'\n', at + 1)) ends << at + 1;
  kit::StreamingMarkdown markdown;
  QImage picture(120, 36, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::black);
  markdown.setObjectResolver([&picture](const QString &address) -> std::optional<kit::MarkdownInlineObject> {
    if (!address.startsWith(QLatin1String("veltro-formula:"))) return std::nullopt;
    return kit::MarkdownInlineObject{picture, {}, {}, {}};
  });
  markdown.setWidth(kWidth);
  markdown.setText(withFormulaImages(chat::aiChatMarkdownPrepass(aiExpertCommittedText(true, full.left(ends.first())))));
  qsizetype step = 0;
  QString shown;
  AiExpertStreamingSanitizer sanitizer;  // the row's, kept across ticks
  veltro::bench::interleaved(
      state,
      [&] {
        shown = full.left(ends.at(step++ % ends.size()) + 2);
        const QString display = normalizeAiExpertReplyForDisplay(shown);
        const QString committed = sanitizer.committedText(true, display);
        markdown.setText(withFormulaImages(chat::aiChatMarkdownPrepass(committed)));
        benchmark::DoNotOptimize(markdown.height());
      },
      [&] {
        QTextDocument document;
        document.setTextWidth(kWidth);
        document.setMarkdown(shown);
        benchmark::DoNotOptimize(document.size());
      },
      "setMarkdown");
  state.counters["answer_chars"] = double(full.size());
}

void BM_Sanitizer(benchmark::State &state) {
  const QString text = answer(57600, 400, 100);  // about 100 KB of UTF-8
  const QByteArray utf8 = text.toUtf8();
  veltro::bench::interleaved(
      state, [&] { benchmark::DoNotOptimize(_sanitizeMarkdownForRender(text, false).size()); }, [&] { mdParse(utf8); },
      "md_parse");
  state.counters["answer_KB"] = double(utf8.size()) / 1024;
}

void BM_SnapshotSave(benchmark::State &state) {
  AiExpertSnapshotState snapshot;
  snapshot.sessionId = QStringLiteral("sess_1");
  snapshot.updatedAt = QDateTime::currentDateTime();
  const Json metadata = {{"citation_basis", {{"items", Json::array({{{"source_name", "排污许可证"}, {"citation_warning", "已过期"}},
                                                                     {{"source_name", "排放标准"}, {"basis", "表 1"}}})}}},
                         {"secondary_kb", {{"active_items", Json::array({{{"id", "k1"}, {"question", "怎么补报？"}, {"answer", "24 小时内。"}}})}}}};
  const chat::SecondaryKbAdoptedExperienceMetadata read = _answerMetadataFromPayload({{"metadata", metadata}});
  const QString text = answer(1500, 4, 1);
  for (int i = 0; i < 20; ++i) {
    ChatMessage message = ChatMessage::make(QStringLiteral("m%1").arg(i), i % 2 == 0, QDateTime::currentDateTime(),
                                            i % 2 == 0 ? QStringLiteral("第 %1 个问题：排放限值是多少？").arg(i) : text,
                                            i % 2 == 0 ? QStringList() : QStringList{QStringLiteral("查阅标准"), QStringLiteral("整理限值")},
                                            i % 2 == 0 ? QList<chat::SecondaryKbActiveItem>() : read.activeItems,
                                            i % 2 == 0 ? QList<chat::AnswerCitationBasisItem>() : read.citationBasisItems);
    snapshot.messagesOldestFirst << message;
  }
  const Json document = encodeAiExpertSnapshot(snapshot);
  std::size_t bytes = 0;
  veltro::bench::interleaved(
      state,
      [&] { AiExpertSnapshots::write(QStringLiteral("user_13800000001_organization_org_member_12"), encodeAiExpertSnapshot(snapshot)); },
      [&] {
        const std::string dumped = document.dump();
        bytes = dumped.size();
        benchmark::DoNotOptimize(dumped.data());
      },
      "ordered_json_dump");
  state.counters["snapshot_KB"] = double(bytes) / 1024;
}

}  // namespace

BENCHMARK(BM_PlaybackStep)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sanitizer)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotSave)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  AiExpertSnapshots::removeEverything();
  return 0;
}
