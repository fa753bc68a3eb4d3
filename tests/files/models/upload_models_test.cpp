// Upload records: history rows, upload results, validity inputs and task progress.

#include "files/models/upload_models.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::files;

// Feeds loosely typed JSON and hand-filled records to the upload models and checks what they
// normalise. History rows become results or tasks, and the tests pin down where text is trimmed,
// where it is kept, and which defaults replace missing values. No state is shared between the
// slots.
class UploadModelsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void historyRow() {
    // Numbers arrive as text and text as numbers on purpose: id "42" becomes 42 and display_name 7
    // becomes "7". The category and status are left out to show their defaults.
    const UploadHistoryItem item = UploadHistoryItem::fromJson(json::parse(
        R"({"id": "42", "original_name": " a.pdf ", "display_name": 7, "progress_percent": 130,
            "progress_current_chunk": "-2", "progress_total_chunks": -3, "is_deleted": "1", "can_delete": "TRUE",
            "document_validity": {"validity_status": "draft"}, "queue_id": 9})"));
    QCOMPARE(item.id, 42);
    // The surrounding blanks survive here; trimming happens later, when a task is made from the
    // row.
    QCOMPARE(item.originalName, QStringLiteral(" a.pdf "));
    QCOMPARE(item.displayName, QStringLiteral("7"));
    QCOMPARE(item.categoryPath, QStringLiteral("未分类"));
    QCOMPARE(item.status, QStringLiteral("unknown"));
    // Percentages are clamped to 0 to 100, so 130 gives 100 and, further down, -5 gives 0. Chunk
    // counts below zero become 0.
    QCOMPARE(item.progressPercent, 100);
    QCOMPARE(item.progressCurrentChunk, 0);
    QCOMPARE(item.progressTotalChunks, 0);
    QVERIFY(item.isDeleted);
    QVERIFY(!item.canDelete);
    QCOMPARE(item.documentValidity.validityStatus, QStringLiteral("draft"));

    // An id that is not a number becomes 0 in a history row, whereas an upload result leaves it
    // absent.
    QCOMPARE(UploadHistoryItem::fromJson(json::parse(R"({"id": "x", "progress_percent": -5})")).id, 0);
    QCOMPARE(UploadHistoryItem::fromJson(json::parse(R"({"progress_percent": -5})")).progressPercent, 0);
    // A reply that is not an object yields a default row instead of a failure.
    QCOMPARE(UploadHistoryItem::fromJson(Json::array()).status, QStringLiteral("unknown"));
  }

  // The column holds raw JSON text, so the number 1 and the string "1" stay distinct cases. Four
  // spellings mean true: 1, "1", true and "true"; capitals, other words and other numbers mean
  // false.
  void flags_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("flag");
    QTest::newRow("number 1") << QByteArray("1") << true;
    QTest::newRow("text 1") << QByteArray("\"1\"") << true;
    QTest::newRow("true") << QByteArray("true") << true;
    QTest::newRow("text true") << QByteArray("\"true\"") << true;
    QTest::newRow("capitals") << QByteArray("\"TRUE\"") << false;
    QTest::newRow("yes") << QByteArray("\"yes\"") << false;
    QTest::newRow("number 2") << QByteArray("2") << false;
    QTest::newRow("null") << QByteArray("null") << false;
  }
  void flags() {
    QFETCH(QByteArray, value);
    QFETCH(bool, flag);
    Json row = Json::object();
    row["is_deleted"] = json::parse(value);
    QCOMPARE(UploadHistoryItem::fromJson(row).isDeleted, flag);
  }

  // An empty text and -1 stand for absent values, because the checks below unwrap the optionals
  // with them. A row therefore cannot tell an absent status from an empty one.
  void resultFromResponse_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("status");  // empty: absent
    QTest::addColumn<int>("progress");
    QTest::addColumn<qint64>("fileId");   // -1: absent
    QTest::addColumn<QString>("name");
    // The blank processingStatus is passed over for status. The word keeps its capital, yet still
    // counts as completed and gives 100; the name is trimmed.
    QTest::newRow("blank status, Completed")
        << QByteArray(R"({"newFile": {"id": 9, "name": " a.pdf ", "processingStatus": " ", "status": "Completed"}})")
        << "Completed" << 100 << qint64(9) << "a.pdf";
    // With no status inside newFile, the one at the top level serves. The text id "12" is read as
    // 12, and queued gives progress 0.
    QTest::newRow("top-level status")
        << QByteArray(R"({"newFile": {"id": "12"}, "processing_status": "queued"})") << "queued" << 0 << qint64(12)
        << "";
    // The word null, trimmed and in any case, counts as no value, so the next key decides.
    QTest::newRow("null word skipped")
        << QByteArray(R"({"newFile": {"processingStatus": " NULL ", "status": "ready", "id": "x"}})") << "ready" << 0
        << qint64(-1) << "";
    QTest::newRow("newFile not an object") << QByteArray(R"({"newFile": [1], "processingStatus": "completed"})")
                                           << "completed" << 100 << qint64(-1) << "";
  }
  void resultFromResponse() {
    QFETCH(QByteArray, reply);
    QFETCH(QString, status);
    QFETCH(int, progress);
    QFETCH(qint64, fileId);
    QFETCH(QString, name);
    const Json document = json::parse(reply);
    const UploadTaskResult result = UploadTaskResult::fromResponse(document);
    QCOMPARE(result.status.value_or(QString()), status);
    QCOMPARE(result.progressPercent, progress);
    QCOMPARE(result.fileId.value_or(-1), fileId);
    QCOMPARE(result.name.value_or(QString()), name);
    QVERIFY(!result.categoryPath);
    // The full reply is kept beside the parsed fields, even where newFile was unusable.
    QCOMPARE(result.response, document);
  }

  // A blank name and an empty status become absent, while the category keeps its blanks and the
  // percentage passes through unchanged.
  void resultFromHistory() {
    UploadHistoryItem item;
    item.id = 5;
    item.displayName = QStringLiteral("   ");
    item.categoryPath = QStringLiteral(" 许可/排污 ");
    item.status = QString();
    item.progressPercent = 40;
    const UploadTaskResult result = UploadTaskResult::fromHistory(item);
    QCOMPARE(result.fileId, std::optional<qint64>(5));
    QVERIFY(!result.name);
    QCOMPARE(result.categoryPath, std::optional<QString>(" 许可/排污 "));
    QVERIFY(!result.status);
    QCOMPARE(result.progressPercent, 40);
  }

  void transferProgress_data() {
    QTest::addColumn<int>("fileId");
    QTest::addColumn<qint64>("sent");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<double>("progress");
    // A file id means the server already has the file, so progress is 1.0 even at 0 of 0 bytes.
    // Without an id, 0 of 0 gives 0.0 and must not divide by zero; 150 of 100 is capped at 1.0.
    QTest::newRow("held by the server") << 7 << qint64(0) << qint64(0) << 1.0;
    QTest::newRow("nothing of nothing") << 0 << qint64(0) << qint64(0) << 0.0;
    QTest::newRow("more than all") << 0 << qint64(150) << qint64(100) << 1.0;
    QTest::newRow("half") << 0 << qint64(50) << qint64(100) << 0.5;
  }
  void transferProgress() {
    QFETCH(int, fileId);
    QFETCH(qint64, sent);
    QFETCH(qint64, total);
    QFETCH(double, progress);
    UploadTask task;
    // Zero in the column means no id: the optional stays empty instead of holding 0.
    if (fileId) task.fileId = fileId;
    task.sentBytes = sent;
    task.totalBytes = total;
    QCOMPARE(task.transferProgress(), progress);
  }

  // Covers the three ways a task comes about: a picked file, a history row and a file already
  // stored. They differ in how the request id is formed and in the status they start with.
  void tasksByOrigin() {
    const UploadTask local = UploadTask::local(PickedFile::fromBytes(QStringLiteral("a.txt"), "hello"));
    QCOMPARE(local.status, UploadStatus::pending);
    QCOMPARE(local.totalBytes, 5);
    QCOMPARE(local.category, QStringLiteral("智能分类"));
    // A random UUID of version 4 in lower case without braces: the third group starts with 4 and
    // the fourth with 8, 9, a or b.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                .match(local.uploadRequestId)
                .hasMatch());
    QVERIFY(local.isIncomplete());

    UploadHistoryItem item;
    item.id = 31;
    item.originalName = QStringLiteral(" 原件.pdf ");
    item.categoryPath = QStringLiteral(" ");
    item.progressPercent = 40;
    const UploadTask history = UploadTask::fromHistory(QStringLiteral("org member/3"), item);
    // The context id is percent-encoded before the item id is appended: the blank becomes %20 and
    // the slash %2F, followed by -31.
    QCOMPARE(history.uploadRequestId, QStringLiteral("server-history-org%20member%2F3-31"));
    QCOMPARE(history.file.name, QStringLiteral("原件.pdf"));
    QCOMPARE(history.category, QStringLiteral("智能分类"));
    // The item's status was left at its default, which maps to processing; 40 percent becomes the
    // fraction 0.4.
    QCOMPARE(history.status, UploadStatus::processing);
    QCOMPARE(history.progress, 0.4);
    QCOMPARE(uploadStatusText(history.status), QStringLiteral("UploadStatus.processing"));

    FileListItem row;
    row.id = 8;
    row.name = QStringLiteral("台账.xlsx");
    row.type = QStringLiteral("xlsx");
    const UploadTask attached =
        UploadTask::attached(QStringLiteral("cloud"), QStringLiteral("personal"), QStringLiteral("s(1)"), row, false, {});
    QCOMPARE(attached.uploadRequestId, QStringLiteral("cloud-personal-s(1)-8"));
    QCOMPARE(attached.category, QStringLiteral("xlsx"));
    QCOMPARE(attached.status, UploadStatus::completed);
    QCOMPARE(attached.transferProgress(), 1.0);
    row.type.reset();
    // With the type gone and the fifth argument true, a fixed label takes the place of the
    // category.
    QCOMPARE(UploadTask::attached(QStringLiteral("archive"), {}, {}, row, true, {}).category,
             QStringLiteral("环保档案 AI"));
  }

  void validityInput() {
    QVERIFY(!UploadValidityInput().hasInput());
    QVERIFY(UploadValidityInput().toUploadFields().isEmpty());
    UploadValidityInput input;
    input.status = QStringLiteral("pending_review");
    input.note = QStringLiteral(" 见附件 ");
    const UploadFieldMap fields = input.toUploadFields();
    // The status is translated for the server, from pending_review to manual_review. The source is
    // filled in as manual although the input did not set it, and the note is trimmed.
    QCOMPARE(fields.value(QStringLiteral("validity_status")), QStringLiteral("manual_review"));
    QCOMPARE(fields.value(QStringLiteral("validity_source")), QStringLiteral("manual"));
    QCOMPARE(fields.value(QStringLiteral("validity_note")), QStringLiteral("见附件"));
  }
};

VELTRO_TEST_MAIN(UploadModelsTest)
#include "upload_models_test.moc"
