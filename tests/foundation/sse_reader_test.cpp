// The event-stream reader: framing, fields, and independence from how the bytes are cut.

#include "foundation/net/http_client.h"
#include "foundation/net/sse_reader.h"
#include "test_main.h"

#include <QRandomGenerator>

using veltro::net::SseEvent;
using veltro::net::SseRawEvent;
using veltro::net::SseRawSink;
using veltro::net::SseReader;

namespace {

// One line per event: event|data|id|retry, with line breaks in data shown as "\n".
QStringList describe(const std::vector<SseEvent> &events) {
  QStringList lines;
  for (const SseEvent &event : events) {
    QString data = event.data;
    data.replace(u'\n', QStringLiteral("\\n"));
    lines.append(event.event + u'|' + data + u'|' + event.id + u'|' +
                 (event.retry ? QString::number(*event.retry) : QStringLiteral("-")));
  }
  return lines;
}

std::vector<SseEvent> readFragments(const QList<QByteArray> &fragments, bool finish = true) {
  SseReader reader;
  std::vector<SseEvent> events;
  for (const QByteArray &fragment : fragments) reader.feed(fragment, events);
  if (finish) reader.finish(events);
  return events;
}

// The raw events, copied out while their views are valid, in describe()'s form.
class RawCollector final : public SseRawSink {
 public:
  void onEvent(const SseRawEvent &event) override {
    QByteArray data = event.data.toByteArray();
    data.replace('\n', "\\n");
    lines.append(QString::fromUtf8(event.event.toByteArray() + '|' + data + '|' + event.id.toByteArray() + '|' +
                                   (event.retry ? QByteArray::number(*event.retry) : QByteArray("-"))));
    pointers.append(event.data.data());
  }
  QStringList lines;
  QList<const char *> pointers;
};

QStringList readRaw(const QList<QByteArray> &fragments) {
  SseReader reader;
  RawCollector sink;
  for (const QByteArray &fragment : fragments) reader.feed(fragment, sink);
  reader.finish(sink);
  return sink.lines;
}

QList<QByteArray> bytewise(const QByteArray &stream) {
  QList<QByteArray> fragments;
  for (char c : stream) fragments.append(QByteArray(1, c));
  return fragments;
}

}  // namespace

class SseReaderTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void events_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("one event") << QByteArray("data: hello\n\n") << QStringList{"|hello||-"};
    QTest::newRow("data lines joined") << QByteArray("data: a\ndata: b\ndata: c\n\n") << QStringList{"|a\\nb\\nc||-"};
    QTest::newRow("CRLF") << QByteArray("data: a\r\ndata: b\r\n\r\ndata: c\r\n\r\n") << QStringList{"|a\\nb||-", "|c||-"};
    QTest::newRow("CR only") << QByteArray("data: a\rdata: b\r\rdata: c\r\r") << QStringList{"|a\\nb||-", "|c||-"};
    QTest::newRow("mixed line ends") << QByteArray("data: a\r\ndata: b\rdata: c\n\r\n") << QStringList{"|a\\nb\\nc||-"};
    QTest::newRow("comments ignored") << QByteArray(": keep-alive\ndata: x\n: more\n\n:\n\n") << QStringList{"|x||-"};
    QTest::newRow("event name") << QByteArray("event: delta\ndata: x\n\ndata: y\n\n")
                                << QStringList{"delta|x||-", "|y||-"};
    QTest::newRow("event without data is dropped") << QByteArray("event: ping\n\ndata: y\n\n") << QStringList{"|y||-"};
    QTest::newRow("id carries over") << QByteArray("id: 7\ndata: a\n\ndata: b\n\nid\ndata: c\n\n")
                                     << QStringList{"|a|7|-", "|b|7|-", "|c||-"};
    QTest::newRow("id with NUL ignored") << QByteArray(QByteArray("id: 1\ndata: a\n\nid: 2") + QByteArray(1, 0) + "x\ndata: b\n\n")
                                         << QStringList{"|a|1|-", "|b|1|-"};
    QTest::newRow("retry") << QByteArray("retry: 1500\ndata: a\n\nretry: 2x\ndata: b\n\n")
                           << QStringList{"|a||1500", "|b||1500"};
    QTest::newRow("only one blank after colon removed") << QByteArray("data:x\n\ndata:  y\n\n")
                                                        << QStringList{"|x||-", "| y||-"};
    QTest::newRow("field without colon") << QByteArray("data\n\n") << QStringList{"|||-"};
    QTest::newRow("empty data line") << QByteArray("data:\ndata:\n\n") << QStringList{"|\\n||-"};
    QTest::newRow("colon inside value") << QByteArray("data: {\"a\":1}\n\n") << QStringList{"|{\"a\":1}||-"};
    QTest::newRow("unknown field ignored") << QByteArray("foo: bar\ndata: x\n\n") << QStringList{"|x||-"};
    QTest::newRow("byte order mark skipped") << QByteArray("\xEF\xBB\xBF" "data: x\n\n") << QStringList{"|x||-"};
    QTest::newRow("UTF-8") << QByteArray("event: 回答\ndata: 中文😀\n\n") << QStringList{"回答|中文😀||-"};
    QTest::newRow("invalid UTF-8 replaced") << QByteArray("data: a\xFF" "b\n\n")
                                            << QStringList{QStringLiteral("|a\uFFFDb||-")};
    QTest::newRow("final event without blank line") << QByteArray("data: a\n\ndata: tail") << QStringList{"|a||-", "|tail||-"};
    QTest::newRow("final line end without blank line") << QByteArray("data: tail\r") << QStringList{"|tail||-"};
    QTest::newRow("nothing") << QByteArray("\n\n\r\n") << QStringList{};
  }

  // Whole, byte by byte and cut at every single point: the same events every time.
  void events() {
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, expected);

    QCOMPARE(describe(readFragments({stream})), expected);
    QCOMPARE(describe(readFragments(bytewise(stream))), expected);
    for (qsizetype cut = 1; cut < stream.size(); ++cut) {
      const auto events = readFragments({stream.left(cut), stream.mid(cut)});
      if (describe(events) != expected) {
        QFAIL(qPrintable(QStringLiteral("cut at %1 gives %2").arg(cut).arg(describe(events).join(u" / "))));
      }
    }
    // The bytes path frames alike; its bytes decode to the same text (invalid UTF-8 aside).
    if (QByteArrayView(stream).isValidUtf8()) {
      QCOMPARE(readRaw({stream}), expected);
      QCOMPARE(readRaw(bytewise(stream)), expected);
      for (qsizetype cut = 1; cut < stream.size(); ++cut) {
        const QStringList raw = readRaw({stream.left(cut), stream.mid(cut)});
        if (raw != expected) QFAIL(qPrintable(QStringLiteral("bytes cut at %1 give %2").arg(cut).arg(raw.join(u" / "))));
      }
    }
  }

  // A CR ending one fragment and the LF starting the next are one line end, not an empty line.
  void crAndLfInDifferentFragments() {
    SseReader reader;
    std::vector<SseEvent> events;
    reader.feed("data: a\r", events);
    reader.feed("\ndata: b\r", events);
    reader.feed("\n", events);
    QVERIFY(events.empty());
    reader.feed("\r", events);
    QCOMPARE(describe(events), QStringList{"|a\\nb||-"});
    // An LF at the start of a later fragment after a lone CR that was already followed by data is a
    // line end of its own.
    reader.feed("data: c\r", events);
    reader.feed("x", events);  // "x" is a line of its own: an unknown field
    reader.feed("\n\n", events);
    QCOMPARE(describe(events), (QStringList{"|a\\nb||-", "|c||-"}));
  }

  // The usual event (one data line inside one fragment) is handed out where it lies, without a copy.
  void loneDataLineHandedOutInPlace() {
    const QByteArray fragment("id: 9\nevent: delta\ndata: {\"a\":1}\n\ndata: x\ndata: y\n\n");
    SseReader reader;
    RawCollector sink;
    reader.feed(fragment, sink);
    QCOMPARE(sink.lines, (QStringList{"delta|{\"a\":1}|9|-", "|x\\ny|9|-"}));
    QCOMPARE(sink.pointers.at(0), fragment.constData() + fragment.indexOf('{'));
    QVERIFY(sink.pointers.at(1) < fragment.constData() || sink.pointers.at(1) >= fragment.constData() + fragment.size());
  }

  // A data line whose event ends in a later fragment outlives its own fragment (freed before the next
  // one arrives; the sanitizer build would catch a view left behind).
  void dataOutlivesItsFragment_data() {
    QTest::addColumn<QList<QByteArray>>("fragments");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("blank line next") << QList<QByteArray>{"data: first\n", "\n"} << QStringList{"|first||-"};
    QTest::newRow("CR then LF") << QList<QByteArray>{"data: first\r", "\n\r\n"} << QStringList{"|first||-"};
    QTest::newRow("second data line") << QList<QByteArray>{"data: a\n", "data: b\n\n"} << QStringList{"|a\\nb||-"};
    QTest::newRow("other fields between") << QList<QByteArray>{"data: a\n", "id: 2\n: c\nevent: e\n", "\n"}
                                          << QStringList{"e|a|2|-"};
    QTest::newRow("ended by finish") << QList<QByteArray>{"data: tail\n"} << QStringList{"|tail||-"};
  }

  void dataOutlivesItsFragment() {
    QFETCH(QList<QByteArray>, fragments);
    QFETCH(QStringList, expected);
    SseReader reader;
    RawCollector sink;
    std::vector<SseEvent> events;
    SseReader textReader;
    for (const QByteArray &fragment : fragments) {
      auto *copy = new QByteArray(fragment.constData(), fragment.size());  // a buffer of its own, freed at once
      reader.feed(*copy, sink);
      textReader.feed(*copy, events);
      delete copy;
    }
    reader.finish(sink);
    textReader.finish(events);
    QCOMPARE(sink.lines, expected);
    QCOMPARE(describe(events), expected);
  }

  void multibyteSequenceSplitAcrossFragments() {
    const QByteArray text = QStringLiteral("数据😀").toUtf8();
    SseReader reader;
    std::vector<SseEvent> events;
    reader.feed("data: ", events);
    for (char c : text) reader.feed(QByteArray(1, c), events);
    reader.feed("\n\n", events);
    QCOMPARE(describe(events), QStringList{QStringLiteral("|数据😀||-")});
  }

  void eventsArriveAsSoonAsTheirBlankLineArrives() {
    SseReader reader;
    std::vector<SseEvent> events;
    reader.feed("data: one\n\ndata: tw", events);
    QCOMPARE(events.size(), size_t(1));
    reader.feed("o\n", events);
    QCOMPARE(events.size(), size_t(1));
    reader.feed("\n", events);
    QCOMPARE(describe(events), (QStringList{"|one||-", "|two||-"}));
  }

  void finishDispatchesOnlyEventsWithData() {
    SseReader reader;
    std::vector<SseEvent> events;
    reader.feed("event: done\nid: 3\n", events);
    reader.finish(events);
    QVERIFY(events.empty());

    // After finish() the reader starts a new stream: the unfinished event is gone, the id stays.
    reader.feed("data: next\n\n", events);
    QCOMPARE(describe(events), QStringList{"|next|3|-"});

    reader.reset();
    events.clear();
    reader.feed("data: fresh\n\n", events);
    QCOMPARE(describe(events), QStringList{"|fresh||-"});
  }

  void boundedLinesAndEvents_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("before");  // the events delivered before the refusal
    QTest::addColumn<bool>("refused");
    constexpr qsizetype kBound = 64;
    const QByteArray fits(kBound - 8, 'f');  // "data: " and the line end on top stay within the bound
    QTest::newRow("event at the bound") << QByteArray("data: " + fits + "\n\n") << QStringList{"|" + fits + "||-"}
                                        << false;
    QTest::newRow("long line") << QByteArray("data: a\n\ndata: " + QByteArray(kBound, 'x') + "\n\n")
                               << QStringList{"|a||-"} << true;
    QTest::newRow("long line without its end") << QByteArray(": " + QByteArray(kBound, 'c')) << QStringList{} << true;
    QTest::newRow("long comment line") << QByteArray(": " + QByteArray(kBound, 'c') + "\ndata: b\n\n") << QStringList{}
                                       << true;
    QTest::newRow("many short data lines") << QByteArray("data: a\n\n" + QByteArray("data: 0123456789\n").repeated(8) + "\n")
                                           << QStringList{"|a||-"} << true;
    QTest::newRow("long name and data") << QByteArray("event: " + QByteArray(40, 'e') + "\ndata: " + QByteArray(40, 'd') + "\n\n")
                                        << QStringList{} << true;
  }

  // Past the bound the reader throws (a clean end of the stream) instead of growing; whole, byte by
  // byte or cut anywhere, the events before come out first.
  void boundedLinesAndEvents() {
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, before);
    QFETCH(bool, refused);
    QList<QList<QByteArray>> cuts{{stream}, bytewise(stream)};
    for (qsizetype cut = 1; cut < stream.size(); cut += 7) cuts.append({stream.left(cut), stream.mid(cut)});
    for (const QList<QByteArray> &slices : cuts) {
      SseReader reader(64);
      std::vector<SseEvent> events;
      bool threw = false;
      try {
        for (const QByteArray &slice : slices) reader.feed(slice, events);
        reader.finish(events);
      } catch (const veltro::net::HttpError &error) {
        threw = true;
        QCOMPARE(error.kind(), veltro::net::HttpFailure::Other);
      }
      QCOMPARE(threw, refused);
      QCOMPARE(describe(events), before);
      // The reader starts over after a refusal.
      events.clear();
      reader.feed("data: again\n\n", events);
      QCOMPARE(describe(events), QStringList{"|again||-"});
    }
    QCOMPARE(SseReader::kMaxEventSize, qsizetype(8) << 20);
  }

  void randomCutsGiveTheSameEvents() {
    QByteArray stream;
    for (int i = 0; i < 200; ++i) {
      const char *end = i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r";
      stream += "event: e" + QByteArray::number(i) + end + "data: 第" + QByteArray::number(i) + "条" + end +
                "data: line two" + end + ": comment" + end + end;
    }
    const QStringList expected = describe(readFragments({stream}));
    QCOMPARE(expected.size(), 200);
    QRandomGenerator random(1234);
    for (int round = 0; round < 50; ++round) {
      QList<QByteArray> fragments;
      for (qsizetype pos = 0; pos < stream.size();) {
        const qsizetype length = std::min<qsizetype>(random.bounded(1, 12), stream.size() - pos);
        fragments.append(stream.mid(pos, length));
        pos += length;
      }
      QCOMPARE(describe(readFragments(fragments)), expected);
    }
  }
};

VELTRO_TEST_MAIN(SseReaderTest)
#include "sse_reader_test.moc"
