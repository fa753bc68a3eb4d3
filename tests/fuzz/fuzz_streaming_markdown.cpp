// The streamed Markdown block: the input's bytes are UTF-8 text, fed in fragments of sizes drawn from
// the input itself. Invariants: the blocks cover the text in order without gaps; appending in
// fragments gives the same blocks as splitting the whole text; md4c reads the blocks one by one as
// it reads the whole text (unless a link reference definition could reach across blocks); and the
// laid-out text built in fragments has the height and the shown text of one built at once.

#include "fuzz_support.h"
#include "kit/markdown_blocks.h"
#include "kit/streaming_markdown.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <md4c.h>

using namespace veltro::kit;

namespace {

constexpr qsizetype kMaxLaidOut = 4096;  // larger inputs are split only, to stay within a second
constexpr int kWidth = 480;

// md4c's events with their text, written independently of the splitter's own comparison.
QByteArray md4cEvents(const QString &text) {
  QByteArray out;
  MD_PARSER parser{};
  parser.flags = markdownParserFlags();
  // Without the document's own events, so that readings of blocks can be joined.
  parser.enter_block = [](MD_BLOCKTYPE type, void *, void *u) {
    if (type != MD_BLOCK_DOC) *static_cast<QByteArray *>(u) += "<b" + QByteArray::number(int(type)) + '>';
    return 0;
  };
  parser.leave_block = [](MD_BLOCKTYPE type, void *, void *u) {
    if (type != MD_BLOCK_DOC) *static_cast<QByteArray *>(u) += "</b" + QByteArray::number(int(type)) + '>';
    return 0;
  };
  parser.enter_span = [](MD_SPANTYPE type, void *, void *u) {
    *static_cast<QByteArray *>(u) += "<s" + QByteArray::number(int(type)) + '>';
    return 0;
  };
  parser.leave_span = [](MD_SPANTYPE type, void *, void *u) {
    *static_cast<QByteArray *>(u) += "</s" + QByteArray::number(int(type)) + '>';
    return 0;
  };
  parser.text = [](MD_TEXTTYPE type, const MD_CHAR *text, MD_SIZE size, void *u) {
    auto &o = *static_cast<QByteArray *>(u);
    o += '[' + QByteArray::number(int(type)) + ':' + QByteArray(text, qsizetype(size)) + ']';
    return 0;
  };
  // Every block is read after the lead; so is the whole text here, and what the lead adds is dropped.
  static const QByteArray lead = [&parser] {
    QByteArray reading;
    const QByteArray utf8 = markdownReadingLead();
    md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &reading);
    return reading;
  }();
  const QByteArray utf8 = markdownReadingLead() + text.toUtf8();
  md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &out);
  if (out.startsWith(lead)) out.remove(0, lead.size());
  return out;
}

struct Fragments {
  std::uint32_t state;
  qsizetype next(qsizetype limit) {
    state = state * 1103515245u + 12345u;
    return 1 + qsizetype((state >> 16) % std::uint32_t(limit));
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Never destroyed: at exit the GUI library's thread storage would outlive the application and crash.
  new QGuiApplication(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QString text = QString::fromUtf8(veltro::fuzz::bytes(data, size));
  const QList<MarkdownBlock> whole = MarkdownBlockSplitter::split(text);

  qsizetype at = 0;
  for (qsizetype i = 0; i < whole.size(); ++i) {
    FUZZ_CHECK(whole[i].start == at);
    FUZZ_CHECK(whole[i].length > 0);
    if (i + 1 < whole.size()) FUZZ_CHECK(whole[i].decidedAt > whole[i].end() && whole[i].decidedAt <= text.size());
    at = whole[i].end();
  }
  FUZZ_CHECK(at == text.size());

  std::uint32_t seed = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 16777619u;
  Fragments fragments{seed};
  MarkdownBlockSplitter incremental;
  QString sofar;
  while (sofar.size() < text.size()) {
    const qsizetype kept = sofar.size();
    sofar += QStringView(text).sliced(kept, std::min(fragments.next(24), text.size() - kept));
    incremental.update(sofar, kept);
  }
  FUZZ_CHECK(incremental.blocks() == whole);

  if (whole.size() > 1 && !text.contains(QLatin1String("]:"))) {
    QByteArray joined;
    for (const MarkdownBlock &block : whole) joined += md4cEvents(text.sliced(block.start, block.length));
    FUZZ_CHECK(joined == md4cEvents(text));
  }

  if (text.size() > kMaxLaidOut) return 0;
  StreamingMarkdown fresh;
  fresh.setWidth(kWidth);
  fresh.setText(text);
  StreamingMarkdown streamed;
  streamed.setWidth(kWidth);
  for (int step = 0; step < 8 && streamed.text().size() < text.size(); ++step) {
    const qsizetype from = streamed.text().size();
    const qsizetype count = step == 7 ? text.size() - from : std::min(fragments.next(256), text.size() - from);
    streamed.appendText(QStringView(text).sliced(from, count));
  }
  FUZZ_CHECK(streamed.text() == text);
  FUZZ_CHECK(streamed.blocks() == fresh.blocks());
  FUZZ_CHECK(streamed.height() == fresh.height());
  FUZZ_CHECK(streamed.plainText({}, streamed.endPosition()) == fresh.plainText({}, fresh.endPosition()));
  if (text.size() <= 1024) {
    QImage image(kWidth, 200, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    streamed.paint(&painter, QPointF(0, 0), QRectF(0, 0, kWidth, 200), {}, streamed.endPosition());
  }
  return 0;
}
