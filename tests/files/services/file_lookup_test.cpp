// The file lookups every download and preview shares: preview kinds, renderers and office
// families by extension, content kinds by magic bytes, the local office header check, download
// names from Content-Disposition and opening a file with the system.

#include "await_task.h"
#include "files/services/authenticated_download_file_name.h"
#include "files/services/file_preview_service.h"
#include "files/services/local_office_document_validation.h"
#include "files/services/preview_renderer_registry.h"
#include "files/services/system_file_open_io.h"
#include "test_main.h"

#include <QTemporaryDir>

using namespace veltro;
using namespace veltro::files;

namespace {

// Checks the lookups behind downloads and previews, largely with tables of inputs and expected
// answers. An extension leads to a preview kind, a renderer, an office family and a MIME type; the
// first bytes of a file lead to a content kind or confirm an extension; a Content-Disposition
// header leads to a file name, with percent decoding tested on its own as well. The last test
// opens files through a launcher passed in, so no real program starts.
QByteArray hex(const char *digits) {
  // Hex text lets a row hold zero bytes, which would end a plain C string. fromHex skips
  // characters that are not hex digits, so a typing slip in a row is not reported.
  return QByteArray::fromHex(digits);
}

}  // namespace

class FileLookupTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The four answers are independent: csv is previewed as text in a table renderer, yet belongs to
  // the spreadsheet family, and xlsm has a family and a MIME type although its preview is
  // unsupported. An empty family column means no family.
  void extensionTables_data() {
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("renderer");
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("mime");

    QTest::newRow("upper case with blanks") << " PDF " << "pdf" << "nativePdf" << "" << "application/pdf";
    QTest::newRow("docx") << "docx" << "office" << "veltroOffice" << "writer"
                          << "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
    QTest::newRow("csv") << "csv" << "text" << "csvTable" << "spreadsheet" << "text/csv";
    QTest::newRow("xlsm") << "xlsm" << "unsupported" << "unsupported" << "spreadsheet"
                          << "application/vnd.ms-excel.sheet.macroEnabled.12";
    QTest::newRow("rtf") << "rtf" << "unsupported" << "unsupported" << "writer" << "application/octet-stream";
    QTest::newRow("ppt") << "ppt" << "office" << "veltroOffice" << "presentation" << "application/vnd.ms-powerpoint";
    QTest::newRow("jpg") << "jpg" << "image" << "image" << "" << "image/jpeg";
    QTest::newRow("markdown") << "markdown" << "markdown" << "markdown" << "" << "text/markdown";
    QTest::newRow("txt") << "txt" << "text" << "text" << "" << "text/plain";
    // A web page (a member's attachment, say) is never rendered in the program: no script runs.
    QTest::newRow("html") << "html" << "unsupported" << "unsupported" << "" << "application/octet-stream";
    QTest::newRow("empty") << "" << "unsupported" << "unsupported" << "" << "application/octet-stream";
    // The lookup trims blanks and ignores case but does not strip a dot, so callers must pass the
    // extension without it.
    QTest::newRow("with its dot") << ".pdf" << "unsupported" << "unsupported" << "" << "application/octet-stream";
  }
  void extensionTables() {
    QFETCH(QString, extension);
    QFETCH(QString, kind);
    QFETCH(QString, renderer);
    QFETCH(QString, family);
    QFETCH(QString, mime);
    QCOMPARE(filePreviewKindText(FilePreviewService::kindForExtension(extension)), "FilePreviewKind." + kind);
    QCOMPARE(previewRendererIdText(PreviewRendererRegistry().resolve(extension).rendererId),
             "PreviewRendererId." + renderer);
    const auto officeFamily = PreviewRendererRegistry::familyForExtension(extension);
    QCOMPARE(officeFamily ? officeDocumentFamilyText(*officeFamily) : QString(),
             family.isEmpty() ? QString() : "OfficeDocumentFamily." + family);
    QCOMPARE(FilePreviewService::mimeTypeForExtension(extension), mime);
  }

  void byteKind_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("kind");
    QTest::newRow("empty") << QByteArray() << "empty";
    QTest::newRow("one byte of a pdf") << hex("25") << "other";
    QTest::newRow("pdf") << QByteArray("%PDF-1.7") << "pdf";
    QTest::newRow("zip") << hex("504b0304") << "zip";
    // A ZIP file without entries starts with these bytes. It does not count as zip here, but
    // officeHeader accepts the same bytes for docx.
    QTest::newRow("empty zip archive") << hex("504b0506") << "other";
    QTest::newRow("ole") << hex("d0cf11e0a1b11ae100") << "ole";
    QTest::newRow("png") << hex("89504e470d0a1a0a") << "png";
    QTest::newRow("jpeg") << hex("ffd8ffe0") << "jpeg";
    QTest::newRow("gif") << QByteArray("GIF89a") << "gif";
    QTest::newRow("bmp whatever follows") << QByteArray("BMzzzz") << "bmp";
    // RIFF, four bytes of length, then WEBP at offset 8: 12 bytes are the least that can match.
    // The row of 11 bytes below must not be read past its end.
    QTest::newRow("webp of 12 bytes") << QByteArray("RIFF\x01\x02\x03\x04WEBP", 12) << "webp";
    QTest::newRow("wave") << QByteArray("RIFF\x01\x02\x03\x04WAVE", 12) << "other";
    QTest::newRow("riff cut short") << QByteArray("RIFF\x01\x02\x03\x04WEB", 11) << "other";
  }
  void byteKind() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, kind);
    QCOMPARE(FilePreviewService::byteKind(bytes), kind);
  }

  void officeHeader_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("expected");
    QTest::newRow("docx of an empty zip") << hex("504b0506") << "docx" << true;
    QTest::newRow("DOCX upper case") << hex("504b0304") << " DOCX " << true;
    QTest::newRow("docx from a pdf") << QByteArray("%PDF-") << "docx" << false;
    // The bytes fit a ZIP file, but the check does not cover the extension zip, and such an
    // extension gives false.
    QTest::newRow("zip is never checked") << hex("504b0304") << "zip" << false;
    QTest::newRow("ofd") << QByteArray("PK") << "ofd" << true;
    QTest::newRow("xls ole") << hex("d0cf11e0a1b11ae1") << "xls" << true;
    QTest::newRow("xls cut") << hex("d0cf11e0a1b11a") << "xls" << false;
    QTest::newRow("pdf") << QByteArray("%PDF-1") << "pdf" << true;
    QTest::newRow("rtf") << QByteArray("{\\rtf1") << "rtf" << true;
    QTest::newRow("chm") << QByteArray("ITSF") << "chm" << true;
    // The byte order mark FF FE decides before zero bytes are looked for; otherwise the zeros
    // after it would make this text fail.
    QTest::newRow("utf-16 text") << hex("fffe00000000") << "txt" << true;
    QTest::newRow("plain text") << hex("616263") << "txt" << true;
    // The zero byte is the eighth, index 7, and so within the checked part; in the next row it
    // sits at index 8 and does no harm.
    QTest::newRow("nul in the first 8 bytes") << hex("6162636465666700") << "csv" << false;
    QTest::newRow("nul after 8 bytes") << hex("616263646566676800") << "csv" << true;
    QTest::newRow("empty text") << QByteArray() << "txt" << false;
    QTest::newRow("empty extension") << QByteArray("PK") << "" << false;
  }
  void officeHeader() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, extension);
    QFETCH(bool, expected);
    QCOMPARE(hasExpectedLocalOfficeDocumentHeader(bytes, extension), expected);
  }

  void downloadName_data() {
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("name");
    QTest::newRow("extended wins") << "attachment; filename=\"plain.pdf\"; filename*=UTF-8''%E6%8A%A5%E5%91%8A.pdf"
                                   << "报告.pdf";
    QTest::newRow("extended any case") << "attachment; FILENAME*=utf-8''a%20b.txt" << "a b.txt";
    // E6 8A is only two bytes of a three-byte character, so the extended name is dropped and the
    // plain one is used.
    QTest::newRow("invalid extended escape") << "attachment; filename=\"plain.pdf\"; filename*=UTF-8''%E6%8A.pdf"
                                             << "plain.pdf";
    QTest::newRow("extended not hex") << "filename*=UTF-8''%zz.pdf; filename=b.pdf" << "b.pdf";
    QTest::newRow("blank extended") << "filename*=UTF-8''%20; filename=b.pdf" << "b.pdf";
    QTest::newRow("plain decoded") << "attachment; filename=%E6%8A%A5.txt" << "报.txt";
    // A percent sign without two hex digits after it cannot be decoded; the plain name is then
    // used as it stands instead of giving way to the fallback.
    QTest::newRow("plain undecodable kept") << "attachment; filename=\"100%.txt\"" << "100%.txt";
    QTest::newRow("plain unquoted trimmed") << "attachment; filename = a.csv ; size=3" << "a.csv";
    QTest::newRow("no name") << "attachment" << "fallback.bin";
    QTest::newRow("no header") << "" << "fallback.bin";
    QTest::newRow("blank name") << "attachment; filename= ; size=1" << "fallback.bin";
  }
  void downloadName() {
    QFETCH(QString, header);
    QFETCH(QString, name);
    // An empty header column stands for a response without the header, so it is passed as no
    // value.
    const std::optional<QString> value = header.isEmpty() ? std::nullopt : std::optional<QString>(header);
    QCOMPARE(authenticatedDownloadFileName(value, QStringLiteral("fallback.bin")), name);
  }

  void strictDecoding_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<QString>("decoded");
    // A plus sign stays a plus; it is not read as a blank.
    QTest::newRow("plain") << "a+b" << true << "a+b";
    QTest::newRow("utf-8") << "%E2%82%AC" << true << "€";
    QTest::newRow("percent at the end") << "a%" << false << "";
    QTest::newRow("one digit") << "a%4" << false << "";
    QTest::newRow("lone continuation byte") << "%80" << false << "";
    QTest::newRow("cut sequence before text") << "%E2%82x" << false << "";
    // C0 AF is a two-byte spelling of the slash. UTF-8 allows only the shortest form, so it must
    // fail rather than yield a path separator.
    QTest::newRow("overlong") << "%C0%AF" << false << "";
  }
  void strictDecoding() {
    QFETCH(QString, text);
    QFETCH(bool, decodes);
    QFETCH(QString, decoded);
    const auto result = decodeUriComponent(text);
    QCOMPARE(result.has_value(), decodes);
    if (decodes) QCOMPARE(*result, decoded);
  }

  void opensOnlyExistingFiles() {
    QStringList launched;
    // Records each path it is given, so the test can tell a refusal before launching from a launch
    // that failed.
    const SystemFileLauncher launcher = [&launched](const QString &path) {
      launched << path;
      return true;
    };
    QTemporaryDir dir;
    QVERIFY(!test::awaitTask(openLocalFileWithSystemApp(dir.filePath(QStringLiteral("missing.pdf")), launcher)));
    // An existing folder is refused like a missing file, and the launcher is not called for
    // either.
    QVERIFY(!test::awaitTask(openLocalFileWithSystemApp(dir.path(), launcher)));
    QVERIFY(launched.isEmpty());

    QFile file(dir.filePath(QStringLiteral("报告.pdf")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Makes the bare file name below resolve to the file. The launcher must still receive the
    // absolute path, which does not depend on the working directory.
    QDir::setCurrent(dir.path());
    QVERIFY(test::awaitTask(openLocalFileWithSystemApp(QStringLiteral("报告.pdf"), launcher)));
    QCOMPARE(launched, QStringList{QFileInfo(file).absoluteFilePath()});
    // A launcher that reports failure makes the call fail, though the file exists.
    QVERIFY(!test::awaitTask(openLocalFileWithSystemApp(file.fileName(), [](const QString &) { return false; })));
  }
};

VELTRO_TEST_MAIN(FileLookupTest)
#include "file_lookup_test.moc"
