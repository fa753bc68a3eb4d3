/*
 * Answers preview questions about a file from one static table of extensions, and recognises
 * content by its leading bytes. The lookups for kind, MIME type, renderer and office family
 * normalise the extension, find its row and read one column, each with its own fallback when the
 * row or the value is missing. Content checks never consult the table: they compare signatures
 * through startsWithBytes, so a file's name and its bytes can be judged separately. Nothing here
 * changes after start-up, so calls may come in any order.
 */
#include "files/services/file_preview_service.h"

#include "files/services/local_office_document_validation.h"
#include "files/services/preview_renderer_registry.h"

#include <algorithm>
#include <array>

namespace veltro::files {

namespace {

// The columns are independent and need not agree. "rtf" has the writer family but no preview and
// no MIME type, "xlsm" has a MIME type but is unsupported, and "csv" is of kind text yet drawn by
// the table renderer.
struct ExtensionRow {
  QStringView extension;
  FilePreviewKind kind;
  PreviewRendererId renderer;
  std::optional<OfficeDocumentFamily> family;
  // A null here still yields a type to callers: mimeTypeForExtension replaces it with its default.
  const char *mime;  // nullptr: no entry
};

using K = FilePreviewKind;
using R = PreviewRendererId;
using F = OfficeDocumentFamily;

// One row per known extension; anything else is unsupported, without family or MIME type.
const std::array<ExtensionRow, 19> kRows{{
    {u"doc", K::office, R::veltroOffice, F::writer, "application/msword"},
    {u"docx", K::office, R::veltroOffice, F::writer,
     "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {u"rtf", K::unsupported, R::unsupported, F::writer, nullptr},
    {u"xls", K::office, R::veltroOffice, F::spreadsheet, "application/vnd.ms-excel"},
    {u"xlsx", K::office, R::veltroOffice, F::spreadsheet,
     "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {u"xlsm", K::unsupported, R::unsupported, F::spreadsheet, "application/vnd.ms-excel.sheet.macroEnabled.12"},
    {u"csv", K::text, R::csvTable, F::spreadsheet, "text/csv"},
    {u"ppt", K::office, R::veltroOffice, F::presentation, "application/vnd.ms-powerpoint"},
    {u"pptx", K::office, R::veltroOffice, F::presentation,
     "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {u"pdf", K::pdf, R::nativePdf, std::nullopt, "application/pdf"},
    {u"png", K::image, R::image, std::nullopt, "image/png"},
    {u"jpg", K::image, R::image, std::nullopt, "image/jpeg"},
    {u"jpeg", K::image, R::image, std::nullopt, "image/jpeg"},
    {u"gif", K::image, R::image, std::nullopt, "image/gif"},
    {u"bmp", K::image, R::image, std::nullopt, "image/bmp"},
    {u"webp", K::image, R::image, std::nullopt, "image/webp"},
    {u"md", K::markdown, R::markdown, std::nullopt, "text/markdown"},
    {u"markdown", K::markdown, R::markdown, std::nullopt, "text/markdown"},
    {u"txt", K::text, R::text, std::nullopt, "text/plain"},
}};

// Linear search over the normalised key. The pointer leads into the static table, so callers may
// keep it; null means an unknown extension, and each caller must test for it.
const ExtensionRow *rowFor(QStringView extension) {
  const QString key = normalizedExtension(extension);
  for (const ExtensionRow &row : kRows) {
    if (row.extension == key) return &row;
  }
  return nullptr;
}

// Signatures with bytes outside plain ASCII carry an explicit length, which has to match the
// literal when one is edited.
constexpr QByteArrayView kPdf("%PDF-");
constexpr QByteArrayView kZip("PK\x03\x04", 4);
constexpr QByteArrayView kOle("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
constexpr QByteArrayView kPng("\x89PNG", 4);
constexpr QByteArrayView kJpeg("\xFF\xD8\xFF", 3);

}  // namespace

// Only outer white space goes; a dot stays. " PDF " becomes "pdf" and finds its row, while ".pdf"
// finds none.
QString normalizedExtension(QStringView extension) {
  return extension.trimmed().toString().toLower();
}

bool startsWithBytes(QByteArrayView bytes, QByteArrayView prefix) {
  // The size test must come first, since first(n) requires n to be within the view.
  return bytes.size() >= prefix.size() && bytes.first(prefix.size()) == prefix;
}

QString filePreviewKindText(FilePreviewKind kind) {
  static const char *const names[] = {"office", "pdf", "image", "markdown", "text", "unsupported"};
  // The enum value is the index, so the names must keep the order of the enum's declaration, and a
  // new enumerator needs its name at the same position.
  return QStringLiteral("FilePreviewKind.") + QLatin1StringView(names[int(kind)]);
}

QString previewRendererIdText(PreviewRendererId id) {
  static const char *const names[] = {"veltroOffice", "nativePdf", "csvTable", "image",
                                      "markdown",     "text",      "unsupported"};
  // Indexed by enum value as well: order and number of names have to follow PreviewRendererId.
  return QStringLiteral("PreviewRendererId.") + QLatin1StringView(names[int(id)]);
}

QString officeDocumentFamilyText(OfficeDocumentFamily family) {
  static const char *const names[] = {"writer", "spreadsheet", "presentation"};
  return QStringLiteral("OfficeDocumentFamily.") + QLatin1StringView(names[int(family)]);
}

FilePreviewKind FilePreviewService::kindForExtension(QStringView extension) {
  const ExtensionRow *row = rowFor(extension);
  return row ? row->kind : FilePreviewKind::unsupported;
}

QString FilePreviewService::mimeTypeForExtension(QStringView extension) {
  const ExtensionRow *row = rowFor(extension);
  // Two cases end in the default: no row at all ("zip") and a row without a type ("rtf").
  return row && row->mime ? QString::fromLatin1(row->mime) : QStringLiteral("application/octet-stream");
}

// Names the container, not the document: a docx gives "zip" and an old doc gives "ole".
QString FilePreviewService::byteKind(QByteArrayView bytes) {
  if (bytes.isEmpty()) return QStringLiteral("empty");
  if (startsWithBytes(bytes, kPdf)) return QStringLiteral("pdf");
  if (startsWithBytes(bytes, kZip)) return QStringLiteral("zip");
  if (startsWithBytes(bytes, kOle)) return QStringLiteral("ole");
  if (startsWithBytes(bytes, kPng)) return QStringLiteral("png");
  if (startsWithBytes(bytes, kJpeg)) return QStringLiteral("jpeg");
  // Four bytes cover both GIF87a and GIF89a.
  if (startsWithBytes(bytes, "GIF8")) return QStringLiteral("gif");
  if (startsWithBytes(bytes, "BM")) return QStringLiteral("bmp");
  // RIFF is shared by other formats such as WAV, so the form type at bytes 8 to 11 decides. The
  // length test keeps sliced within the view; 11 bytes give "other".
  if (startsWithBytes(bytes, "RIFF") && bytes.size() >= 12 && bytes.sliced(8, 4) == QByteArrayView("WEBP")) {
    return QStringLiteral("webp");
  }
  return QStringLiteral("other");
}

PreviewRendererResolution PreviewRendererRegistry::resolve(QStringView extension) const {
  const ExtensionRow *row = rowFor(extension);
  return {row ? row->renderer : PreviewRendererId::unsupported};
}

std::optional<OfficeDocumentFamily> PreviewRendererRegistry::familyForExtension(QStringView extension) {
  const ExtensionRow *row = rowFor(extension);
  // No value means either an unknown extension or a known one outside the office families, such as
  // "pdf".
  return row ? row->family : std::nullopt;
}

// Keeps its own list of extensions, apart from the table: "epub", "ofd" and "chm" are checked here
// without having a row, while "png" or "md" return false whatever the bytes are.
bool hasExpectedLocalOfficeDocumentHeader(QByteArrayView bytes, QStringView extension) {
  const QString ext = normalizedExtension(extension);
  const auto is = [&ext](std::initializer_list<QStringView> names) {
    for (QStringView name : names) {
      if (ext == name) return true;
    }
    return false;
  };
  // Two bytes suffice here, which is looser than the four-byte signature byteKind uses for "zip".
  if (is({u"docx", u"xlsx", u"pptx", u"xlsm", u"epub", u"ofd"})) return startsWithBytes(bytes, "PK");
  if (is({u"doc", u"xls", u"ppt"})) return startsWithBytes(bytes, kOle);
  if (ext == u"pdf") return startsWithBytes(bytes, kPdf);
  if (ext == u"rtf") return startsWithBytes(bytes, "{\\rtf");
  if (ext == u"chm") return startsWithBytes(bytes, "ITSF");
  if (is({u"txt", u"csv"})) {
    // A UTF-16 byte-order mark; otherwise text has no NUL in its first 8 bytes.
    if (startsWithBytes(bytes, "\xFF\xFE") || startsWithBytes(bytes, "\xFE\xFF")) return true;
    // Without this test an empty buffer would pass, because a search that finds no NUL counts as
    // text.
    if (bytes.isEmpty()) return false;
    const QByteArrayView head = bytes.first(std::min<qsizetype>(bytes.size(), 8));
    // "a,b" passes with its three bytes; UTF-16 text without a mark, such as 'a' followed by NUL,
    // fails.
    return std::find(head.begin(), head.end(), '\0') == head.end();
  }
  return false;
}

}  // namespace veltro::files
