// The large text view: where slices end, the first screen from the first slice, the rest appended
// between events without touching the reader's selection, and a new text dropping pending slices.

#include "test_main.h"
#include "files/widgets/sliced_text_view.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTextCursor>

using namespace veltro::files;

namespace {

// Builds the long text for the tests of a view that takes text in slices. The first slice goes in
// during setText and the others follow from the event loop, so the tests look at the view before
// the loop turns and again after completed. A line has 23 characters plus the digits of its
// number, so 60000 lines come to about 1.67 million characters.
QString manyLines(int count) {
  QString text;
  for (int i = 0; i < count; ++i) text += QStringLiteral("第 %1 行 总排口 COD 32.5 mg/L\n").arg(i);
  return text;
}

}  // namespace

class SlicedTextViewTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The limit is a length counted from "from", while the expected end is an index into the whole
  // text: from 2 with limit 3 ends at 5.
  void sliceEndsAfterALineBreak_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("end");
    QTest::newRow("shorter than the limit") << QStringLiteral("ab\ncd") << 0 << 10 << 5;
    // The window covers indexes 0 to 6 and its last break is at 5, so the slice ends at 6 and "ef"
    // waits for the next one.
    QTest::newRow("after the last break") << QStringLiteral("ab\ncd\nef") << 0 << 7 << 6;
    QTest::newRow("crlf stays whole") << QStringLiteral("ab\r\ncd") << 0 << 5 << 4;
    QTest::newRow("no break: at the limit") << QStringLiteral("abcdefgh") << 2 << 3 << 5;
    QTest::newRow("break before from is not used") << QStringLiteral("a\nbcdefg") << 2 << 3 << 5;
    // The emoji takes indexes 2 and 3. Ending at the limit of 3 would split it, so the slice stops
    // before it, at 2.
    QTest::newRow("surrogate pair kept whole") << (QStringLiteral("ab") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("cd"))
                                               << 0 << 3 << 2;
  }
  void sliceEndsAfterALineBreak() {
    QFETCH(QString, text);
    QFETCH(int, from);
    QFETCH(int, limit);
    QFETCH(int, end);
    QCOMPARE(SlicedTextView::sliceEnd(text, from, limit), qsizetype(end));
  }

  void smallTextIsCompleteAtOnce() {
    SlicedTextView view;
    // The spy must exist before setText, because a short text emits completed inside that call.
    QSignalSpy done(&view, &SlicedTextView::completed);
    view.setText(QStringLiteral("hello\n第二行"));
    QVERIFY(view.isComplete());
    QCOMPARE(done.count(), 1);
    QCOMPARE(view.toPlainText(), QStringLiteral("hello\n第二行"));
    QVERIFY(view.isReadOnly());
  }

  void largeTextArrivesInSlicesAndKeepsTheSelection() {
    const QString text = manyLines(60000) + QStringLiteral("最后一行");
    // Guards the test itself: if kFirstSlice grew, the text might fit in too few slices to prove
    // anything.
    QVERIFY(text.size() > 10 * SlicedTextView::kFirstSlice);
    SlicedTextView view;
    view.resize(800, 600);
    view.show();
    QSignalSpy done(&view, &SlicedTextView::completed);
    view.setText(text);
    // Only the first slice is in before the event loop turns, and it paints.
    QVERIFY(!view.isComplete());
    // The document counts its closing paragraph separator as a character, hence the extra 1.
    QVERIFY(view.document()->characterCount() <= SlicedTextView::kFirstSlice + 1);
    QVERIFY(!view.grab().isNull());
    // The reader selects the first line while the rest is still coming.
    QTextCursor cursor = view.textCursor();
    cursor.movePosition(QTextCursor::Start);
    // Moving with the anchor kept selects the first line without its line break, which is the text
    // compared at the end.
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    view.setTextCursor(cursor);
    // Read after the selection is set, since setting a cursor may itself scroll the view.
    const int scrolled = view.verticalScrollBar()->value();
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 30000);
    QCOMPARE(view.toPlainText(), text);
    // Holds only if the slices are appended without moving the view's own cursor.
    QCOMPARE(view.textCursor().selectedText(), QStringLiteral("第 0 行 总排口 COD 32.5 mg/L"));
    QCOMPARE(view.verticalScrollBar()->value(), scrolled);
    // Find reaches the last slice.
    QVERIFY(view.find(QStringLiteral("最后一行")));
  }

  void aNewTextDropsPendingSlices() {
    SlicedTextView view;
    QSignalSpy done(&view, &SlicedTextView::completed);
    view.setText(manyLines(60000));
    QVERIFY(!view.isComplete());
    view.setText(QStringLiteral("短文本"));
    // The one signal comes from the short text; the long one was dropped before it could complete.
    QCOMPARE(done.count(), 1);
    // Gives a slice still queued from the first text the chance to run, which would show up as
    // extra text or a second signal.
    QTest::qWait(50);
    QCOMPARE(view.toPlainText(), QStringLiteral("短文本"));
    QCOMPARE(done.count(), 1);
  }
};

VELTRO_TEST_MAIN(SlicedTextViewTest)
#include "sliced_text_view_test.moc"
