// The payload check of downloaded workflow result files, the HJ 212 model types and the readers of
// the external authorization replies.

#include "chat/models/ai_chat_workflow_artifact.h"
#include "eia/models/external_authorization.h"
#include "monitoring/models/hj212_model_type.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::chat;
using namespace veltro::eia;
using namespace veltro::monitoring;

namespace {

// Builds a ZIP-like payload: 4 signature bytes, 26 filler bytes, then the entry names as plain
// text. A ZIP local file header has 30 fixed bytes before the name, so the names start at offset
// 30 as in a real archive. There is no central directory, so the rows that expect true need a
// check that looks at raw bytes and does not unpack.
QByteArray package(const QByteArray &entries) {
  return QByteArray("PK\x03\x04", 4) + QByteArray(26, '\x01') + entries;
}

const QByteArray kXlsx = package("[Content_Types].xml xl/workbook.xml xl/worksheets/sheet1.xml");
// The 8 signature bytes of a PNG and 16 filler bytes with no valid chunk, so acceptance rests on
// the signature and not on a decodable picture.
const QByteArray kPng = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(16, '\x02');

}  // namespace

// Table-driven checks of the payload rule, then round trips and JSON replies for the model types.
// The slots share no members, and Qt Test pairs a slot with its table by the _data suffix.
class FilesModelsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Values must be streamed in the order of the columns. The payloads are wrapped in QByteArray
  // because Qt Test turns a bare string literal into a QString, which would not match the first
  // column.
  void artifactPayload_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("safe");

    // Capitals in the type and a parameter after the semicolon must not matter: this still counts
    // as application/pdf.
    QTest::newRow("pdf") << QByteArray("%PDF-1.7\n...") << "application/PDF; charset=binary" << "报告.pdf" << true;
    QTest::newRow("pdf without its signature") << QByteArray("<html>") << "application/pdf" << "a.pdf" << false;
    // The generic type passes when the extension and signature agree, and the extension is matched
    // without regard to case.
    QTest::newRow("pdf as octet stream") << QByteArray("%PDF-1.4") << "application/octet-stream" << "a.PDF" << true;
    // Signature and extension agree here, so the declared type alone causes the refusal.
    QTest::newRow("pdf sent as text") << QByteArray("%PDF-1.4") << "text/plain" << "a.pdf" << false;
    // A type of one space counts as missing and, unlike octet-stream, is not made up for by a good
    // signature.
    QTest::newRow("no content type") << QByteArray("%PDF-1.4") << " " << "a.pdf" << false;
    QTest::newRow("unknown extension") << QByteArray("hello") << "text/plain" << "a.exe" << false;
    QTest::newRow("no extension") << QByteArray("hello") << "text/plain" << "readme" << false;
    // Plain text has no signature to miss, so emptiness needs a refusal of its own.
    QTest::newRow("empty") << QByteArray() << "text/plain" << "a.txt" << false;
    QTest::newRow("png") << kPng << "image/png" << "chart.png" << true;
    // Name and type agree with each other but not with the bytes, which are still PNG.
    QTest::newRow("png named jpg") << kPng << "image/jpeg" << "chart.jpg" << false;
    QTest::newRow("jpeg") << QByteArray("\xFF\xD8\xFF\xE0rest", 8) << "image/jpeg" << "p.jpeg" << true;
    QTest::newRow("xls") << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1rest", 12) << "application/vnd.ms-excel"
                         << "t.xls" << true;
    QTest::newRow("xlsx") << kXlsx << "application/zip" << "t.xlsx" << true;
    // These bytes come again in the xlsm row with the opposite result: a macro part is refused or
    // allowed by the declared type and name.
    QTest::newRow("xlsx with macros") << package("[Content_Types].xml xl/vbaProject.bin") << "application/zip"
                                      << "t.xlsx" << false;
    QTest::newRow("xlsm may hold macros") << package("[Content_Types].xml xl/vbaProject.bin")
                                          << "application/vnd.ms-excel.sheet.macroEnabled.12" << "t.xlsm" << true;
    QTest::newRow("zip without the package parts") << package("data.csv") << "application/zip" << "t.xlsx" << false;
    // The content-types entry and an xl/ folder are both there, yet the archive must be refused.
    QTest::newRow("android package") << package("[Content_Types].xml xl/ classes.dex") << "application/zip"
                                     << "t.xlsx" << false;
    QTest::newRow("docx") << package("[Content_Types].xml word/document.xml") << "application/zip" << "d.docx"
                          << true;
    // The macro part is in capitals and under ppt/, so a search for the exact xl/vbaProject.bin
    // would miss it.
    QTest::newRow("pptx with macros") << package("[Content_Types].xml ppt/VBAPROJECT.BIN") << "application/zip"
                                      << "s.pptx" << false;
    // OpenDocument stores its type uncompressed in a first entry called mimetype, so name and
    // content stand side by side in the raw bytes.
    QTest::newRow("ods") << package("mimetypeapplication/vnd.oasis.opendocument.spreadsheet")
                         << "application/vnd.oasis.opendocument.spreadsheet" << "o.ods" << true;
    QTest::newRow("csv") << QByteArray("名称,数值\n二氧化硫,12\n") << "text/csv; charset=utf-8" << "r.csv" << true;
    // The explicit length 5 keeps the zero byte and the c; without it the array would end at "a,b"
    // and be ordinary CSV.
    QTest::newRow("csv with a zero byte") << QByteArray("a,b\0c", 5) << "text/csv" << "r.csv" << false;
    // Leading blanks must not hide the markup from the check.
    QTest::newRow("markdown that is a page") << QByteArray("  \n<!DOCTYPE html><p>") << "text/markdown" << "r.md"
                                             << false;
    QTest::newRow("text that is a script") << QByteArray("\t<SCRIPT>alert(1)") << "text/plain" << "r.txt" << false;
    QTest::newRow("text that is a program") << QByteArray("MZ\x90") << "text/plain" << "r.txt" << false;
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // \x7F escape.
    QTest::newRow("text that is an ELF program") << QByteArray("\x7F" "ELF\x02", 5) << "text/plain" << "r.txt"
                                                 << false;
    // Broken encoding is no ground for refusal, in contrast to the zero byte above.
    QTest::newRow("text with bad UTF-8") << QByteArray("ok \xFF\xFE text") << "text/plain" << "r.txt" << true;
    // The content is harmless text; the type belongs to .csv and does not carry over to .tsv.
    QTest::newRow("tsv as csv type") << QByteArray("a\tb") << "text/csv" << "r.tsv" << false;
  }

  void artifactPayload() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, contentType);
    QFETCH(QString, fileName);
    QFETCH(bool, safe);
    QCOMPARE(chat::isSafeAiChatWorkflowArtifactPayload(bytes, contentType, fileName), safe);
  }

  // The limit is inclusive: exactly the maximum passes and one more byte fails. The filler is
  // valid text, so the length alone changes the result.
  void artifactPayloadSizeLimit() {
    QByteArray bytes(chat::kAiChatWorkflowArtifactMaxBytes, 'a');
    QVERIFY(chat::isSafeAiChatWorkflowArtifactPayload(bytes, QStringLiteral("text/plain"), QStringLiteral("big.txt")));
    bytes.append('a');
    QVERIFY(!chat::isSafeAiChatWorkflowArtifactPayload(bytes, QStringLiteral("text/plain"), QStringLiteral("big.txt")));
  }

  void hj212ModelTypes() {
    const QList<std::pair<monitoring::Hj212ModelType, QString>> cases{{monitoring::Hj212ModelType::trend, QStringLiteral("trend")},
                                                          {monitoring::Hj212ModelType::threshold, QStringLiteral("threshold")},
                                                          {monitoring::Hj212ModelType::anomaly, QStringLiteral("anomaly")},
                                                          {monitoring::Hj212ModelType::correlation, QStringLiteral("correlation")}};
    for (const auto &[type, wire] : cases) {
      QCOMPARE(type.wireValue(), wire);
      QVERIFY(monitoring::Hj212ModelType::fromValue(wire) == type);
    }
    // Wire values are matched with exact case, and a null string gives no type instead of a
    // default one.
    QVERIFY(!monitoring::Hj212ModelType::fromValue(QStringLiteral("Trend")));
    QVERIFY(!monitoring::Hj212ModelType::fromValue(QString()));
  }

  // The first present key decides: one that holds null or no list (or no object) hides the one after it.
  void externalAuthorizationListReply_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QList<qint64>>("ids");
    // Gives 1 and 2: the entry with id 0 and the bare "x" are dropped, and rows with its id 9 is
    // not consulted because items is present.
    QTest::newRow("items") << QByteArray(R"({"items":[{"id":1},{"id":0},"x",{"id":2}],"rows":[{"id":9}]})")
                           << QList<qint64>{1, 2};
    QTest::newRow("items null, rows") << QByteArray(R"({"items":null,"rows":[{"id":3}]})") << QList<qint64>{};
    QTest::newRow("items not a list, rows") << QByteArray(R"({"items":{"id":4},"rows":[{"id":5}]})")
                                            << QList<qint64>{};
    QTest::newRow("neither") << QByteArray(R"({"items":"x"})") << QList<qint64>{};
  }

  void externalAuthorizationListReply() {
    QFETCH(QByteArray, reply);
    QFETCH(QList<qint64>, ids);
    const eia::ExternalAuthorizationListResponse list = eia::ExternalAuthorizationListResponse::fromJson(Json::parse(reply));
    QList<qint64> read;
    for (const eia::ExternalAuthorization &item : list.items) read.append(item.id());
    QCOMPARE(read, ids);
  }

  // The null authorization hides the item, so the id is 0 and not 7; the text in statusLogs
  // likewise hides logs, so no log is read.
  void externalAuthorizationDetailReply() {
    const eia::ExternalAuthorizationDetailResponse detail = eia::ExternalAuthorizationDetailResponse::fromJson(Json::parse(
        R"({"authorization":null,"item":{"id":7,"statusLogs":null},"statusLogs":"none","logs":[{"id":1}]})"));
    QCOMPARE(detail.authorization.id(), qint64(0));
    QCOMPARE(detail.authorization.statusLogs().size(), 0);
    // Without the null keys, the item and the root's logs serve.
    const eia::ExternalAuthorizationDetailResponse plain = eia::ExternalAuthorizationDetailResponse::fromJson(
        Json::parse(R"({"item":{"id":7,"statusLogs":null},"logs":[{"id":1}]})"));
    QCOMPARE(plain.authorization.id(), qint64(7));
    // The null statusLogs inside the item does not hide the root's logs, which supply the one
    // entry.
    QCOMPARE(plain.authorization.statusLogs().size(), 1);
  }
};

// The class with Q_OBJECT lives in a .cpp file, so its generated moc code has to be included below
// it.
VELTRO_TEST_MAIN(FilesModelsTest)
#include "files_models_test.moc"
