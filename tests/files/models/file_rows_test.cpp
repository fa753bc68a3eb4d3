// File rows: the strict file detail row, the tolerant file-space rows, their conversions, the
// page reply readers and folder subtrees.

#include "files/models/file_space_models.h"
#include "outcome.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::files;

// Contrasts two ways of reading rows: FileListItem::fromJson throws on a wrong type, while the
// cloud and archive readers convert or fall back to a default. The tolerant rows are then turned
// into FileListItem, partly through UnifiedFileItem, so that the same extension and readiness
// fields can be checked on them. The remaining tests cover the page reply helpers, which decide
// whether to load further, and the walk that gathers the ids of a folder and its descendants.
class FileRowsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void strictRow() {
    const FileListItem item = FileListItem::fromJson(json::parse(
        R"({"id": 7, "name": " 报告.PDF ", "original_filename": " NULL ", "size": 12, "type": "application/pdf",
            "access_password": "x", "document_validity": {"validity_status": "draft"}, "processing_status": " ready ",
            "extra": [1]})"));
    QCOMPARE(item.id, std::optional<qint64>(7));
    // The name keeps its outer blanks, while the word NULL as original name counts as empty and
    // the processing status is trimmed.
    QCOMPARE(item.name, QStringLiteral(" 报告.PDF "));
    QCOMPARE(item.originalName, QString());
    QCOMPARE(item.size, std::optional<qint64>(12));
    QCOMPARE(item.accessPassword, std::optional<QString>("x"));
    QCOMPARE(item.documentValidity.validityStatus, QStringLiteral("draft"));
    QCOMPARE(item.processingStatus, std::optional<QString>("ready"));
    QVERIFY(item.archiveReady);
    // The extension is the lower-cased text after the last dot. As the name is not trimmed, its
    // final blank stays in the result.
    QCOMPARE(item.extension(), QStringLiteral("pdf "));

    // Missing keys are allowed: the strict reader objects to wrong types, not to absent values.
    const FileListItem bare = FileListItem::fromJson(Json::object());
    QCOMPARE(bare.name, QStringLiteral("未知名称"));
    QCOMPARE(bare.documentValidity, DocumentValidity::longTermDefault());
    QVERIFY(!bare.archiveReady);
    QVERIFY(!bare.isFolder);
  }

  void strictRowRefusesWrongTypes_data() {
    QTest::addColumn<QByteArray>("row");
    QTest::newRow("isFolder as text") << QByteArray(R"({"isFolder": "true"})");
    // Numeric text is not converted here, whereas CloudFileItem accepts an id written as text.
    QTest::newRow("id as text") << QByteArray(R"({"id": "7"})");
    QTest::newRow("id as fraction") << QByteArray(R"({"id": 7.5})");
    QTest::newRow("size as text") << QByteArray(R"({"size": "1"})");
    QTest::newRow("name as number") << QByteArray(R"({"name": 3})");
    QTest::newRow("date as object") << QByteArray(R"({"date": {}})");
    QTest::newRow("password as number") << QByteArray(R"({"access_password": 1234})");
    // The count is checked because the row is a folder; the test after this one passes the same
    // text in a file row.
    QTest::newRow("folder file count as text") << QByteArray(R"({"isFolder": true, "fileCount": "3"})");
    QTest::newRow("not an object") << QByteArray("[]");
  }
  void strictRowRefusesWrongTypes() {
    QFETCH(QByteArray, row);
    QVERIFY_THROWS_EXCEPTION(api::ApiTypeError, (void)FileListItem::fromJson(json::parse(row)));
  }

  void fileCountOfAFileIsNotChecked() {
    // The null name shows that null is treated like a missing value and gives the placeholder, not
    // a type error.
    QCOMPARE(FileListItem::fromJson(json::parse(R"({"fileCount": "3", "name": null})")).name,
             QStringLiteral("未知名称"));
  }

  void archiveReady_data() {
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<bool>("ready");
    QTest::newRow("text YES") << QByteArray(R"({"readyForAi": "YES"})") << true;
    // A readable flag settles the matter, so 0 wins over a status that would mean ready. The
    // status is consulted when there is no flag.
    QTest::newRow("number 0 beats status") << QByteArray(R"({"readyForAi": 0, "processingStatus": "ready"})") << false;
    QTest::newRow("snake key") << QByteArray(R"({"ready_for_ai": true})") << true;
    // Status words are trimmed and compared without case, and the Markdown status can make a row
    // ready by itself.
    QTest::newRow("markdown status Indexed") << QByteArray(R"({"markdown_status": " Indexed "})") << true;
    QTest::newRow("status failed") << QByteArray(R"({"processingStatus": "failed"})") << false;
    QTest::newRow("neither") << QByteArray("{}") << false;
  }
  void archiveReady() {
    QFETCH(QByteArray, row);
    QFETCH(bool, ready);
    QCOMPARE(FileListItem::_readArchiveReady(json::parse(row)), ready);
  }

  void extensionAndKinds_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("extension");
    // One letter per kind, so a row can name several kinds or none, and a missing letter is
    // checked as false.
    QTest::addColumn<QString>("flags");  // o=office, p=pdf, m=markdown, t=plain text
    QTest::newRow("upper case") << "report.PDF" << false << "pdf" << "p";
    QTest::newRow("trailing dot") << "report." << false << "" << "";
    QTest::newRow("no dot") << "README" << false << "" << "";
    // A leading dot is treated like any other, so the whole rest of the name is the extension.
    QTest::newRow("dot file") << ".env" << false << "env" << "";
    // Being a folder overrides the name, so a folder called docs.pdf has no extension and is not
    // taken for a PDF.
    QTest::newRow("folder") << "docs.pdf" << true << "" << "";
    // The kinds overlap: csv is both an office document and plain text, while rtf in the next row
    // is an office document without a text preview.
    QTest::newRow("csv") << "a.csv" << false << "csv" << "ot";
    QTest::newRow("rtf") << "a.rtf" << false << "rtf" << "o";
    QTest::newRow("markdown") << "a.md" << false << "md" << "m";
  }
  void extensionAndKinds() {
    QFETCH(QString, name);
    QFETCH(bool, folder);
    QFETCH(QString, extension);
    QFETCH(QString, flags);
    // Filled by hand with just a name and the folder flag, so the kinds must come from the
    // extension and not from the type field.
    FileListItem item;
    item.name = name;
    item.isFolder = folder;
    QCOMPARE(item.extension(), extension);
    QCOMPARE(item.isOfficeDocument(), flags.contains(u'o'));
    QCOMPARE(item.isPdf(), flags.contains(u'p'));
    QCOMPARE(item.isMarkdown(), flags.contains(u'm'));
    QCOMPARE(item.isPlainText(), flags.contains(u't'));
    QCOMPARE(item.supportsTextPreview(), flags.contains(u'm') || flags.contains(u't'));
  }

  void cloudFile() {
    // Nearly every value here needs converting: id and folder_id are text, 3.9 is cut to 3, the
    // blank name gets a placeholder and the null folderId gives way to folder_id. In the session
    // list " a " is trimmed, 7 becomes text, and null and empty entries are dropped.
    const CloudFileItem item = CloudFileItem::fromJson(json::parse(
        R"({"id": "12", "name": "  ", "size": 3.9, "file_date": " 2024-01-02 ", "origin_type": "chat_upload",
            "folderId": null, "folder_id": "4", "conversationSessionIds": [" a ", null, "", 7],
            "trashed": false, "deletedAt": "2024-02-01", "preservation_state": "temporary",
            "conversation_session_id": "s1"})"));
    QCOMPARE(item.id, 12);
    QCOMPARE(item.name, QStringLiteral("未命名文件"));
    QCOMPARE(item.size, 3);
    QCOMPARE(item.fileDate, std::optional<QString>("2024-01-02"));
    QCOMPARE(item.folderId, std::optional<qint64>(4));
    QCOMPARE(item.conversationSessionIds, (QStringList{"a", "7"}));
    // The deletion date outweighs the explicit false, so the file counts as trashed.
    QVERIFY(item.trashed);
    QVERIFY(item.isTemporary());
    QVERIFY(item.originatedFromConversation());
    QVERIFY(item.isConversationFile());
    QVERIFY(!item.isAiResult());

    const CloudFileItem plain = CloudFileItem::fromJson(json::parse(R"({"name": "a.DOCX", "trashed": "yes", "createdAt": "c", "fileDate": "f"})"));
    QCOMPARE(plain.originType, QStringLiteral("cloud_upload"));
    QCOMPARE(plain.preservationState, QStringLiteral("saved"));
    QVERIFY(plain.trashed);
    QVERIFY(!plain.originatedFromConversation());
    const FileListItem row = plain.fileListItem();
    QCOMPARE(row.type, std::optional<QString>("docx"));
    // The file date is preferred to the creation date. Both are single letters, which shows that
    // the text is passed on without being parsed as a date.
    QCOMPARE(row.date, std::optional<QString>("f"));
    // A cloud file is ready without any status, unlike an archive file, whose empty record is not
    // ready at the end of the next test.
    QVERIFY(row.archiveReady);
    QVERIFY(!row.processingStatus);
    QCOMPARE(UnifiedFileItem::cloud(plain).name(), QStringLiteral("a.DOCX"));
  }

  void folderAndArchiveRows() {
    const CloudFolderItem folder =
        CloudFolderItem::fromJson(json::parse(R"({"id": "x", "parent_id": 3, "is_deleted": 1, "system_key": "conversation_files"})"));
    // An id that is not a number becomes absent and not 0, because 0 has a meaning of its own as a
    // starting point in the subtree walk.
    QVERIFY(!folder.id);
    QCOMPARE(folder.parentId, std::optional<qint64>(3));
    QCOMPARE(folder.name, QStringLiteral("未命名文件夹"));
    QVERIFY(folder.trashed);
    QVERIFY(folder.isConversationFolder());

    const EnvironmentalArchiveFileItem archived = EnvironmentalArchiveFileItem::fromJson(
        json::parse(R"({"id": 5, "name": "许可证.pdf", "size": "20", "markdown_status": " Completed ", "folder": "许可"})"));
    QCOMPARE(archived.validityStatus, QStringLiteral("long_term"));
    const UnifiedFileItem unified = UnifiedFileItem::archive(archived);
    QCOMPARE(unified.kind(), FileSpaceKind::environmentalArchive);
    QCOMPARE(unified.size(), 20);
    const FileListItem row = unified.fileListItem();
    QVERIFY(row.archiveReady);
    // The status is trimmed but keeps its capital letter, while the readiness check ignores case.
    QCOMPARE(row.processingStatus, std::optional<QString>("Completed"));
    QCOMPARE(row.folder, std::optional<QString>("许可"));
    QVERIFY(!EnvironmentalArchiveFileItem::fromJson(Json::object()).fileListItem().archiveReady);
  }

  void normalisers() {
    // Two of the five entries survive: the empty object is dropped along with the number and the
    // null.
    QCOMPARE(normalizeJsonList(json::parse(R"([{"a": 1}, {}, 3, null, {"b": 2}])")).size(), 2);
    // A single object is not wrapped into a list of one.
    QVERIFY(normalizeJsonList(json::parse(R"({"a": 1})")).isEmpty());
    QCOMPARE(normalizeJsonMap(Json(3)), Json::object());
  }

  void hasMore_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("received");
    QTest::addColumn<bool>("more");
    // An empty page ends the listing even if the reply claims more, so a caller that loops on this
    // result cannot keep asking for empty pages.
    QTest::newRow("nothing received") << QByteArray(R"({"hasMore": true})") << 0 << 0 << false;
    // An unreadable flag is ignored and the total decides: 50 + 50 = 100 is less than 120, so more
    // remains. With a total of 100, further down, the same sum gives false.
    QTest::newRow("odd word, total decides") << QByteArray(R"({"hasMore": "maybe", "total": 120})") << 50 << 50 << true;
    // A readable flag wins over the total, although 500 is far from reached.
    QTest::newRow("snake no") << QByteArray(R"({"has_more": " No ", "total": 500})") << 0 << 50 << false;
    QTest::newRow("number") << QByteArray(R"({"hasMore": 2})") << 0 << 1 << true;
    QTest::newRow("total reached") << QByteArray(R"({"total": "100"})") << 50 << 50 << false;
    // A negative total is ignored, which leaves the page size: 50 rows received out of 50 asked
    // for suggests another page, and 49 would not.
    QTest::newRow("negative total") << QByteArray(R"({"total": -1})") << 0 << 50 << true;
    QTest::newRow("full page") << QByteArray("{}") << 0 << 50 << true;
    QTest::newRow("short page") << QByteArray("{}") << 0 << 49 << false;
  }
  void hasMore() {
    QFETCH(QByteArray, payload);
    QFETCH(int, offset);
    QFETCH(int, received);
    QFETCH(bool, more);
    QCOMPARE(fileSpacePageHasMore(json::parse(payload), 50, offset, received), more);
  }

  void totalAndCursor() {
    // The second argument is a lower bound: a smaller or unreadable total gives way to it, and a
    // larger one is used as it is.
    QCOMPARE(fileSpacePageTotal(json::parse(R"({"total": 10})"), 60), 60);
    QCOMPARE(fileSpacePageTotal(json::parse(R"({"total": 80})"), 60), 80);
    QCOMPARE(fileSpacePageTotal(json::parse(R"({"total": "x"})"), 5), 5);
    QCOMPARE(fileSpacePageNextCursor(json::parse(R"({"nextCursor": null, "next_cursor": " c2 "})")),
             std::optional<QString>("c2"));
    // A blank cursor counts as absent, so it is not mistaken for a position to continue from.
    QCOMPARE(fileSpacePageNextCursor(json::parse(R"({"nextCursor": " "})")), std::nullopt);
  }

  void subtrees() {
    const auto folder = [](std::optional<qint64> id, std::optional<qint64> parent, bool trashed = false) {
      CloudFolderItem item;
      item.id = id;
      item.parentId = parent;
      item.trashed = trashed;
      return item;
    };
    // Folder 1 holds 2, 3 and one folder without an id; 4 is in 2, the trashed 5 is in 3, and 6 is
    // in 5.
    const QList<CloudFolderItem> folders{folder(1, std::nullopt), folder(2, 1), folder(3, 1), folder(4, 2),
                                         folder(5, 3, true),      folder(6, 5), folder(std::nullopt, 1)};
    // The start comes first, then the later sibling 3 before 2, and 4 after its parent. The
    // trashed 5 is left out and takes 6 with it, though 6 is not trashed itself; the folder
    // without an id is skipped. The comparison is by order, so a different walk would fail here.
    QCOMPARE(cloudFolderSubtreeIds(folders, 1), (QList<qint64>{1, 3, 2, 4}));
    // Id 0 stands for the top level: folders without a parent are treated as its children.
    QCOMPARE(cloudFolderSubtreeIds(folders, 0), (QList<qint64>{0, 1, 3, 2, 4}));
    // An unknown start still returns itself, so the result holds at least the id asked for.
    QCOMPARE(cloudFolderSubtreeIds(folders, 99), (QList<qint64>{99}));
    // A cycle ends: each id is visited once.
    const QList<CloudFolderItem> cycle{folder(7, 8), folder(8, 7)};
    QCOMPARE(cloudFolderSubtreeIds(cycle, 7), (QList<qint64>{7, 8}));
  }
};

VELTRO_TEST_MAIN(FileRowsTest)
#include "file_rows_test.moc"
