// Transfer records: safe local names, progress, and the state file read back as written, with
// damaged entries skipped one by one.

#include "files/services/download_transfer_records.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::files;

namespace {

// Checks the code that makes a safe local file name, works out a transfer's progress, and writes
// and reads the list of transfers as JSON. The tests that need stored data build it with the
// encoder, then decode the bytes straight away or damage the parsed JSON first. Input that is not
// an array is refused as a whole, while a bad entry inside an array is counted and left out. The
// tests share constants and builders but no changing state.
const QString kId = QStringLiteral("0f8e2c1a-3b4d-4e5f-8a9b-0c1d2e3f4a5b");
const QString kOtherId = QStringLiteral("1f8e2c1a-3b4d-4e5f-8a9b-0c1d2e3f4a5b");

// Gives each of the 18 stored fields a value, so a field that the encoder or decoder forgets shows
// up in the round trip. A new stored field belongs here, in sameStored and in the key list of
// stateFileKeysInOrder.
DownloadTransferRecord fullRecord() {
  DownloadTransferRecord record;
  record.id = kId;
  record.fileName = QStringLiteral("排污许可证.pdf");
  record.isCache = true;
  record.createdAt = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890));
  record.fileId = 42;
  record.preview = true;
  record.expectedSize = 1000;
  record.maximumBytes = 5000;
  record.validationExtension = QStringLiteral("docx");
  record.validationMimeType = QStringLiteral("application/pdf");
  record.sourceKey = QStringLiteral("abc");
  record.sourceVersion = QStringLiteral("v2");
  record.businessSource = Json::parse(R"({"kind":"archive","id":7})");
  record.contentHash = QStringLiteral("00ff");
  record.responseHeaders.insert(QStringLiteral("etag"), {QStringLiteral("\"x\"")});
  record.state = DownloadTransferState::failed;
  record.totalBytes = 1000;
  record.validator = QStringLiteral("\"x\"");
  return record;
}

// Compares the same 18 fields that fullRecord fills. Optional ones must also match in being
// absent, which matters for the nearly empty record of the round trip.
bool sameStored(const DownloadTransferRecord &a, const DownloadTransferRecord &b) {
  return a.id == b.id && a.fileName == b.fileName && a.isCache == b.isCache && a.createdAt == b.createdAt &&
         a.fileId == b.fileId && a.preview == b.preview && a.expectedSize == b.expectedSize &&
         a.maximumBytes == b.maximumBytes && a.validationExtension == b.validationExtension &&
         a.validationMimeType == b.validationMimeType && a.sourceKey == b.sourceKey &&
         a.sourceVersion == b.sourceVersion && a.businessSource == b.businessSource &&
         a.contentHash == b.contentHash && a.responseHeaders == b.responseHeaders && a.state == b.state &&
         a.totalBytes == b.totalBytes && a.validator == b.validator;
}

}  // namespace

class DownloadTransferRecordsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void safeNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("device name") << "CON.txt" << "_CON.txt";
    QTest::newRow("device name any case") << "com3" << "_com3";
    QTest::newRow("not a device") << "CONSOLE.txt" << "CONSOLE.txt";
    QTest::newRow("path segments") << "a/b\\c.pdf" << "c.pdf";
    QTest::newRow("three dots") << "..." << "download";
    QTest::newRow("empty") << "" << "download";
    QTest::newRow("trailing dot and space") << "report. " << "report";
    // One underscore per character: after c come six characters to replace, the control character
    // 0x01 among them, and so six underscores.
    QTest::newRow("reserved characters") << "a:b*c?\"<>|\x01.txt" << "a_b_c______.txt";
    // 126 + 4 = 130 characters are over the limit of 120, so the part before the extension is cut
    // to 100 and the extension stays.
    QTest::newRow("long name") << QString(126, u'x') + ".pdf" << QString(100, u'x') + ".pdf";
    QTest::newRow("long extension cut") << QString(130, u'x') + "." + QString(30, u'e')
                                        << QString(100, u'x') + "." + QString(18, u'e');
    QTest::newRow("120 kept") << QString(116, u'y') + ".pdf" << QString(116, u'y') + ".pdf";
    // Windows would drop a blank or dot the cut leaves at the end, so the name on disk would differ.
    QTest::newRow("a cut leaves no trailing blank") << QString(99, u'x') + "  " + QString(30, u'y') << QString(99, u'x');
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");
    // Each face takes two UTF-16 units, so the name has 1 + 120 = 121 and is cut. A cut at 100
    // would split the fiftieth face; the a and 49 faces make 99 units.
    QTest::newRow("a cut keeps characters whole") << "a" + face.repeated(60) << "a" + face.repeated(49);
  }
  void safeNames() {
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(safeTransferFileName(name), expected);
    // A name that is already safe must come back unchanged; otherwise a stored name cleaned again
    // on loading would stop matching the file on disk.
    QCOMPARE(safeTransferFileName(expected), expected);
  }

  void progressStaysWithinBounds() {
    DownloadTransferTask task;
    // An unknown total gives no progress, and a total of 0 does the same instead of dividing by
    // zero.
    QCOMPARE(task.progress(), std::nullopt);
    task.totalBytes = 0;
    QCOMPARE(task.progress(), std::nullopt);
    task.totalBytes = 100;
    task.receivedBytes = 25;
    QCOMPARE(task.progress(), 0.25);
    // 250 of 100 bytes would be 2.5; the result is capped at 1.0.
    task.receivedBytes = 250;
    QCOMPARE(task.progress(), 1.0);
  }

  void stateFileRoundTrip() {
    DownloadTransferRecord empty;
    empty.id = kOtherId;
    empty.fileName = QStringLiteral("a.txt");
    empty.createdAt = QDateTime(QDate(2026, 1, 1), QTime(0, 0));
    const QList<DownloadTransferRecord> records{fullRecord(), empty};
    const QByteArray bytes = encodeTransferStateFile(records);
    const auto decoded = decodeTransferStateFile(bytes);
    QVERIFY(decoded);
    QCOMPARE(decoded->skipped, 0);
    QCOMPARE(decoded->records.size(), 2);
    QVERIFY(sameStored(decoded->records[0], records[0]));
    QVERIFY(sameStored(decoded->records[1], records[1]));
    // Encoding again must give the same bytes, which also covers what sameStored does not look at,
    // such as key order.
    QCOMPARE(encodeTransferStateFile(decoded->records), bytes);
  }

  void stateFileKeysInOrder() {
    const Json list = Json::parse(encodeTransferStateFile({fullRecord()}).toStdString());
    std::vector<std::string> keys;
    // Json keeps members in the order they were written, so the loop sees the encoder's own order.
    // A type that sorted its keys would put businessSource first.
    for (auto it = list[0].begin(); it != list[0].end(); ++it) keys.push_back(it.key());
    const std::vector<std::string> expected{
        "id",          "fileName",        "isCache",    "createdAt",    "state",
        "fileId",      "sourceKey",       "sourceVersion", "businessSource", "contentHash",
        "responseHeaders", "preview",     "totalBytes", "validator",    "expectedSize",
        "maximumBytes", "validationExtension", "validationMimeType"};
    QVERIFY(keys == expected);
    QCOMPARE(QString::fromStdString(list[0]["createdAt"].get<std::string>()), "2026-03-04T05:06:07.890");
    QCOMPARE(QString::fromStdString(list[0]["state"].get<std::string>()), "failed");
  }

  // One damaged entry costs only itself; the others still load.
  void badEntriesAreSkipped_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("upper-case id") << "id" << QByteArray("\"0F8E2C1A-3B4D-4E5F-8A9B-0C1D2E3F4A5B\"");
    QTest::newRow("no id") << "id" << QByteArray();
    QTest::newRow("no file name") << "fileName" << QByteArray();
    QTest::newRow("no created at") << "createdAt" << QByteArray();
    QTest::newRow("bad created at") << "createdAt" << QByteArray("\"yesterday\"");
    QTest::newRow("no state") << "state" << QByteArray();
    QTest::newRow("unknown state") << "state" << QByteArray("\"lost\"");
    QTest::newRow("file id as text") << "fileId" << QByteArray("\"42\"");
    QTest::newRow("header value not a list") << "responseHeaders" << QByteArray("{\"etag\":\"x\"}");
  }
  void badEntriesAreSkipped() {
    QFETCH(QString, field);
    QFETCH(QByteArray, value);
    Json bad = Json::parse(encodeTransferStateFile({fullRecord()}).toStdString())[0];
    // The id is replaced before the row's change, because the rows for id then overwrite or remove
    // it. With its own id the bad entry cannot be dropped merely as a repeat of the good one.
    bad["id"] = kOtherId.toStdString();
    if (value.isEmpty()) {
      bad.erase(field.toStdString());
    } else {
      bad[field.toStdString()] = Json::parse(value.toStdString());
    }
    // The damaged entry comes first, so the good one loads only if decoding goes on after the
    // failure.
    Json list = Json::array({bad, Json::parse(encodeTransferStateFile({fullRecord()}).toStdString())[0]});
    const auto decoded = decodeTransferStateFile(QByteArray::fromStdString(list.dump()));
    QVERIFY(decoded);
    QCOMPARE(decoded->skipped, 1);
    QCOMPARE(decoded->records.size(), 1);
    QCOMPARE(decoded->records[0].id, kId);
  }

  // Wrong types in these fields do not cost the entry, unlike those in badEntriesAreSkipped: the
  // text yes and the number 1 both read as false, and an array counts as no source.
  void lenientFlagsAndSourceCountAsFalseOrNone() {
    Json entry = Json::parse(encodeTransferStateFile({fullRecord()}).toStdString())[0];
    entry["isCache"] = "yes";
    entry["preview"] = 1;
    entry["businessSource"] = Json::array();
    // The name is made safe on loading: the folder part goes, leaving CON, which then gets its
    // underscore.
    entry["fileName"] = "dir/CON";
    const auto decoded = decodeTransferStateFile(QByteArray::fromStdString(Json::array({entry}).dump()));
    QVERIFY(decoded && decoded->records.size() == 1);
    QVERIFY(!decoded->records[0].isCache);
    QVERIFY(!decoded->records[0].preview);
    QCOMPARE(decoded->records[0].businessSource, std::nullopt);
    QCOMPARE(decoded->records[0].fileName, QStringLiteral("_CON"));
  }

  void notAnArrayIsRefused_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("object") << QByteArray("{}");
    QTest::newRow("broken") << QByteArray("[{\"id\":");
    QTest::newRow("empty") << QByteArray();
  }
  void notAnArrayIsRefused() {
    QFETCH(QByteArray, bytes);
    QCOMPARE(decodeTransferStateFile(bytes).has_value(), false);
  }

  // Both records have the id kId and differ in the file name, which tells which one was kept.
  void repeatedIdKeepsTheFirst() {
    DownloadTransferRecord second = fullRecord();
    second.fileName = QStringLiteral("second.pdf");
    const auto decoded = decodeTransferStateFile(encodeTransferStateFile({fullRecord(), second}));
    QVERIFY(decoded);
    QCOMPARE(decoded->records.size(), 1);
    QCOMPARE(decoded->records[0].fileName, fullRecord().fileName);
  }
};

VELTRO_TEST_MAIN(DownloadTransferRecordsTest)
#include "download_transfer_records_test.moc"
