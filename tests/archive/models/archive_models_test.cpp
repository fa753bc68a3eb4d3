// Archive materials, processing states, evidence anchors and search pages read from service JSON.

#include "archive/models/environmental_archive_models.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::archive;

// Lets the enum be stored in a QVariant, which is how addColumn and QFETCH carry it. The macro
// belongs outside any namespace, hence the fully qualified name.
Q_DECLARE_METATYPE(veltro::archive::ArchiveProcessingState)

class ArchiveModelsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Each row gives a service status, the state it maps to and that state's label. Several service
  // words share one state, so the label depends on the state and not on the word.
  void processingState_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<ArchiveProcessingState>("state");
    QTest::addColumn<QString>("label");
    using S = ArchiveProcessingState;
    QTest::newRow("pending") << "pending" << S::queued << "等待处理";
    QTest::newRow("uploading") << "uploading" << S::uploading << "正在上传";
    QTest::newRow("resolving entities") << "resolving_entities" << S::processing << "正在整理";
    QTest::newRow("manual review") << "manual_review" << S::awaitingConfirmation << "等待确认";
    QTest::newRow("partially completed") << "partially_completed" << S::partial << "资料整理尚未全部完成";
    // Outer blanks and letter case are ignored when a status is matched.
    QTest::newRow("completed with blanks and capitals") << "  Completed " << S::ready << "已完成";
    QTest::newRow("error") << "ERROR" << S::failed << "处理失败";
    QTest::newRow("retrying") << "retrying" << S::recovering << "正在恢复";
    // The service's spelling with one "l" maps to the enum value spelled with two.
    QTest::newRow("canceled") << "canceled" << S::cancelled << "已取消";
    QTest::newRow("empty") << "" << S::unknown << "状态待更新";
    // A word outside the mapping ends as unknown with the same label as an empty status, not as a
    // failure.
    QTest::newRow("unlisted") << "archived" << S::unknown << "状态待更新";
  }
  void processingState() {
    QFETCH(QString, status);
    QFETCH(ArchiveProcessingState, state);
    QFETCH(QString, label);
    QCOMPARE(archiveProcessingStateOf(status), state);
    // The label is asked for the expected state, not for the result above, so the two functions
    // are checked separately.
    QCOMPARE(archiveProcessingStateLabel(state), label);
  }

  void stateText() {
    // The text form is the enum name, a dot and the value name, not the label shown to users.
    QCOMPARE(archiveProcessingStateText(ArchiveProcessingState::awaitingConfirmation),
             QStringLiteral("ArchiveProcessingState.awaitingConfirmation"));
    // The order of the values in the enum is relied on here, so moving them can break these two
    // checks.
    QVERIFY(ArchiveProcessingState::queued < ArchiveProcessingState::ready);
    QVERIFY(ArchiveProcessingState::cancelled < ArchiveProcessingState::unknown);
  }

  void displayName_data() {
    QTest::addColumn<QByteArray>("material");
    QTest::addColumn<QString>("name");
    QTest::newRow("no name key") << QByteArray("{}") << QStringLiteral("未命名资料");
    QTest::newRow("blank name") << QByteArray(R"({"name": "  "})") << QStringLiteral("未命名资料");
    // The word "null" in any letter case counts as no name, just like a blank one.
    QTest::newRow("null text") << QByteArray(R"({"name": "NuLL"})") << QStringLiteral("未命名资料");
    // An empty displayName is still taken as the answer, so name is not consulted and the
    // placeholder appears. The next row differs: a JSON null is passed over, and name is used
    // after trimming.
    QTest::newRow("empty display name stops the chain")
        << QByteArray(R"({"displayName": "", "name": "排污许可证.pdf"})") << QStringLiteral("未命名资料");
    QTest::newRow("null display name skipped")
        << QByteArray(R"({"displayName": null, "name": " 排污许可证.pdf "})") << QStringLiteral("排污许可证.pdf");
    // A number is accepted as a name and turned into its text.
    QTest::newRow("number") << QByteArray(R"({"name": 12})") << QStringLiteral("12");
  }
  void displayName() {
    QFETCH(QByteArray, material);
    QFETCH(QString, name);
    QCOMPARE(ArchiveMaterial::fromJson(json::parse(material)).displayName, name);
  }

  void fileId_data() {
    QTest::addColumn<QByteArray>("material");
    QTest::addColumn<qint64>("fileId");
    QTest::newRow("text") << QByteArray(R"({"fileId": "42"})") << qint64(42);
    // The fraction is cut off, not rounded: 42.9 gives 42.
    QTest::newRow("fraction") << QByteArray(R"({"fileId": 42.9})") << qint64(42);
    // Text that does not read as a number gives 0 instead of an error.
    QTest::newRow("not a number") << QByteArray(R"({"fileId": "四十二"})") << qint64(0);
    QTest::newRow("only id") << QByteArray(R"({"id": 7})") << qint64(7);
    // A boolean is not converted, so true gives 0 and not 1.
    QTest::newRow("flag") << QByteArray(R"({"file_id": true})") << qint64(0);
  }
  void fileId() {
    QFETCH(QByteArray, material);
    QFETCH(qint64, fileId);
    QCOMPARE(ArchiveMaterial::fromJson(json::parse(material)).fileId, fileId);
  }

  void rawStatus_data() {
    QTest::addColumn<QByteArray>("material");
    QTest::addColumn<ArchiveProcessingState>("state");
    QTest::addColumn<QString>("raw");
    // The raw status is trimmed but keeps its capitals, although the state was matched without
    // regard to case.
    QTest::newRow("processing status") << QByteArray(R"({"processingStatus": " COMPLETED "})")
                                       << ArchiveProcessingState::ready << QStringLiteral("COMPLETED");
    // markdownStatus is preferred to status: "indexed" gives ready even though status says failed.
    QTest::newRow("markdown status") << QByteArray(R"({"markdownStatus": "indexed", "status": "failed"})")
                                     << ArchiveProcessingState::ready << QStringLiteral("indexed");
    // The unlisted word survives in rawStatus, so it is not lost when the state falls back to
    // unknown.
    QTest::newRow("unlisted status") << QByteArray(R"({"status": "frozen"})") << ArchiveProcessingState::unknown
                                     << QStringLiteral("frozen");
    QTest::newRow("none") << QByteArray("{}") << ArchiveProcessingState::unknown << QString();
  }
  void rawStatus() {
    QFETCH(QByteArray, material);
    QFETCH(ArchiveProcessingState, state);
    QFETCH(QString, raw);
    const ArchiveMaterial read = ArchiveMaterial::fromJson(json::parse(material));
    QCOMPARE(read.processingState, state);
    QCOMPARE(read.rawStatus, raw);
  }

  void fullMaterial() {
    // Mixes snake_case and camelCase keys to show that both are read. Some fields are filled from
    // alternative keys: understanding gives the summary, createdAt the update date and highlight
    // the matched text.
    const ArchiveMaterial material = ArchiveMaterial::fromJson(json::parse(R"({
        "file_id": 5, "display_name": "监测报告.docx", "original_name": "a.docx", "understanding": "季度监测",
        "enterpriseName": "甲公司", "projectName": "二期", "createdAt": "2024-05-01", "issue_count": "3",
        "evidenceAnchors": ["跳过", 3, {"title": "", "page": 2, "quote": "COD 超标"}, null, {"label": "结论"}],
        "highlight": "COD", "size": 2048.7, "materialId": "m1", "version": "v2"})"));
    QCOMPARE(material.fileId, 5);
    QCOMPARE(material.originalName, QStringLiteral("a.docx"));
    QCOMPARE(material.summary, QStringLiteral("季度监测"));
    QCOMPARE(material.enterprise, QStringLiteral("甲公司"));
    QCOMPARE(material.project, QStringLiteral("二期"));
    QCOMPARE(material.updatedAt, QStringLiteral("2024-05-01"));
    // The count arrives as the text "3" and is read as a number; the size 2048.7 below is cut to
    // 2048.
    QCOMPARE(material.issueCount, 3);
    QCOMPARE(material.matchedText, QStringLiteral("COD"));
    QCOMPARE(material.size, 2048);
    // Of the five anchors, the text, the number and the null are skipped, leaving the two objects
    // in their order. The check comes before the indexing that depends on it.
    QCOMPARE(material.evidence.size(), 2);
    // The title is empty, so the label is built from page 2.
    QCOMPARE(material.evidence[0].label, QStringLiteral("第2页"));
    QCOMPARE(material.evidence[0].excerpt, QStringLiteral("COD 超标"));
    QCOMPARE(material.evidence[0].locator.pageNumber, std::optional<qint64>(2));
    QCOMPARE(material.evidence[1].label, QStringLiteral("结论"));
    // An anchor without a file id keeps 0; it does not take over the material's own id, 5.
    QCOMPARE(material.evidence[1].locator.fileId, 0);
  }

  void fileListItem_data() {
    QTest::addColumn<QByteArray>("material");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("hasSize");
    QTest::addColumn<bool>("hasDate");
    QTest::addColumn<bool>("ready");
    // The type is the extension in lower case, so "许可证.PDF" gives "pdf".
    QTest::newRow("capital pdf ready")
        << QByteArray(R"({"fileId": 1, "name": "许可证.PDF", "size": 10, "updatedAt": "2024-01-02", "status": "ready"})")
        << "pdf" << true << true << true;
    // A size of 0 and an empty date become absent values in the list item, not a zero and an empty
    // text.
    QTest::newRow("no dot") << QByteArray(R"({"name": "README", "size": 0, "updatedAt": ""})") << "" << false
                            << false << false;
    // Nothing follows the last dot, so the type is empty, as it is for a name without a dot.
    QTest::newRow("trailing dot") << QByteArray(R"({"name": "报告.", "status": "processing"})") << "" << false
                                  << false << false;
    QTest::newRow("failed") << QByteArray(R"({"name": "a.xlsx", "status": "failed"})") << "xlsx" << false << false
                            << false;
  }
  void fileListItem() {
    QFETCH(QByteArray, material);
    QFETCH(QString, type);
    QFETCH(bool, hasSize);
    QFETCH(bool, hasDate);
    QFETCH(bool, ready);
    const ArchiveMaterial read = ArchiveMaterial::fromJson(json::parse(material));
    const files::FileListItem item = read.fileListItem();
    QCOMPARE(item.id, std::optional<qint64>(read.fileId));
    QCOMPARE(item.name, read.displayName);
    QCOMPARE(item.originalName, QString());
    QVERIFY(!item.isFolder);
    // The optional holds a value even when there is no extension: it is then an empty text, not
    // nullopt. The processing status below behaves the same way when no status was given.
    QCOMPARE(item.type, std::optional<QString>(type));
    QCOMPARE(item.size.has_value(), hasSize);
    QCOMPARE(item.date.has_value(), hasDate);
    QCOMPARE(item.archiveReady, ready);
    QCOMPARE(item.processingStatus, std::optional<QString>(read.rawStatus));
    QCOMPARE(item.documentValidity, files::DocumentValidity::longTermDefault());
  }

  void originalNameNotCarried() {
    // Here the JSON does supply an originalName, so the empty result shows that fileListItem()
    // leaves it out, which the rows above cannot show.
    const auto item = ArchiveMaterial::fromJson(json::parse(R"({"name": "a", "originalName": "b"})")).fileListItem();
    QCOMPARE(item.originalName, QString());
  }

  void searchPage_data() {
    QTest::addColumn<QByteArray>("envelope");
    QTest::addColumn<int>("items");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<bool>("hasMore");
    QTest::addColumn<QString>("cursor");
    // Without a total, the items that were kept are counted: three entries, one of them a number,
    // give 2.
    QTest::newRow("no total counts items")
        << QByteArray(R"({"data": {"items": [{"name": "a"}, 1, {"name": "b"}], "hasMore": "yes"}})") << 2
        << qint64(2) << true << "";
    // A total that cannot be read as a number falls back in the same way, here to 1.
    QTest::newRow("unreadable total") << QByteArray(R"({"files": [{}], "total": "多", "has_more": "1"})") << 1
                                      << qint64(1) << true << "";
    // A readable total stands even when the page is empty, so 80 is kept with 0 items.
    QTest::newRow("number one and cursor")
        << QByteArray(R"({"results": [], "total": 80, "hasMore": 1, "nextCursor": " c2 "})") << 0 << qint64(80)
        << true << "c2";
    QTest::newRow("other text is false") << QByteArray(R"({"items": [], "hasMore": "maybe", "nextCursor": ""})")
                                         << 0 << qint64(0) << false << "";
    // A null data field makes the envelope itself the source, and the numeric cursor 30 becomes
    // text.
    QTest::newRow("data null uses envelope") << QByteArray(R"({"data": null, "items": [{}], "next_cursor": 30})")
                                             << 1 << qint64(1) << false << "30";
    // A data field that is a list is not passed over like null: the page is empty, and the items
    // beside it are ignored.
    QTest::newRow("data array is empty page") << QByteArray(R"({"data": [{"name": "a"}], "items": [{}]})") << 0
                                              << qint64(0) << false << "";
    QTest::newRow("not an object") << QByteArray("[1]") << 0 << qint64(0) << false << "";
  }
  void searchPage() {
    QFETCH(QByteArray, envelope);
    QFETCH(int, items);
    QFETCH(qint64, total);
    QFETCH(bool, hasMore);
    QFETCH(QString, cursor);
    const ArchiveSearchPage page = ArchiveSearchPage::fromJson(json::parse(envelope));
    QCOMPARE(page.items.size(), items);
    QCOMPARE(page.total, total);
    QCOMPARE(page.hasMore, hasMore);
    QCOMPARE(page.nextCursor.value_or(QString()), cursor);
    // An empty cursor column stands for no cursor. value_or above cannot tell nullopt from an
    // empty text, so presence is checked on its own.
    QCOMPARE(page.nextCursor.has_value(), !cursor.isEmpty());
  }

  void readers() {
    using namespace archive_readers;
    const Json list = json::parse(R"([" a ", "", null, 3, "NULL", {"k": 1}])");
    // Of six entries three remain: " a " is trimmed, 3 becomes text and the object is written as
    // "{k: 1}". The empty text, the null and the word "NULL" are dropped.
    QCOMPARE(_stringList(&list), (QStringList{"a", "3", "{k: 1}"}));
    QCOMPARE(_mapList(&list).size(), 1);
    const Json text = json::parse(R"("x")");
    QCOMPARE(_map(&text), Json::object());
    // The extension starts after the last dot, so "a.b.TXT" gives "txt", not "b.txt".
    QCOMPARE(_extensionOf(QStringLiteral("a.b.TXT")), QStringLiteral("txt"));
    // The readers take a pointer to the value; a null pointer yields the fallback.
    QCOMPARE(_text(nullptr, QStringLiteral("缺省")), QStringLiteral("缺省"));
  }
};

VELTRO_TEST_MAIN(ArchiveModelsTest)
#include "archive_models_test.moc"
