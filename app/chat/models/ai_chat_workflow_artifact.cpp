/*
 * Decides whether a downloaded result file may be handed to the user, by making three things
 * agree: the file name's extension, the declared content type and the leading or embedded bytes.
 * The extension drives the check: it selects the accepted content types, and an empty list means
 * the extension is unsupported. Size and type are tested before the bytes are scanned, so a
 * mismatch is refused cheaply. Fixed-signature formats are compared inline, zip-based office files
 * go through the package scan, and the remaining text types go through the text scan. Nothing here
 * keeps state.
 */
#include "chat/models/ai_chat_workflow_artifact.h"

#include "foundation/text/text_patterns.h"

#include <QStringList>
#include <algorithm>
#include <array>
#include <cctype>

namespace veltro::chat {
namespace {

// Expects the extension in lower case and without its dot. The empty list is the signal for an
// unsupported extension; otherwise the generic binary type comes first, because servers often
// label downloads that way. Zip-based formats also accept the plain zip type, and several text
// formats accept text/plain.
QStringList allowedContentTypes(const QString &extension) {
  QStringList types{QStringLiteral("application/octet-stream")};
  if (extension == u"xlsx") {
    types << QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")
          << QStringLiteral("application/zip");
  } else if (extension == u"xlsm") {
    types << QStringLiteral("application/vnd.ms-excel.sheet.macroenabled.12") << QStringLiteral("application/zip");
  } else if (extension == u"xls") {
    types << QStringLiteral("application/vnd.ms-excel");
  } else if (extension == u"csv") {
    types << QStringLiteral("text/csv") << QStringLiteral("text/plain") << QStringLiteral("application/csv");
  } else if (extension == u"tsv") {
    types << QStringLiteral("text/tab-separated-values") << QStringLiteral("text/plain");
  } else if (extension == u"ods") {
    types << QStringLiteral("application/vnd.oasis.opendocument.spreadsheet") << QStringLiteral("application/zip");
  } else if (extension == u"pdf") {
    types << QStringLiteral("application/pdf");
  } else if (extension == u"docx") {
    types << QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document")
          << QStringLiteral("application/zip");
  } else if (extension == u"pptx") {
    types << QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation")
          << QStringLiteral("application/zip");
  } else if (extension == u"md") {
    types << QStringLiteral("text/markdown") << QStringLiteral("text/plain");
  } else if (extension == u"txt") {
    types << QStringLiteral("text/plain");
  } else if (extension == u"png") {
    types << QStringLiteral("image/png");
  } else if (extension == u"jpg" || extension == u"jpeg") {
    types << QStringLiteral("image/jpeg");
  } else {
    return {};
  }
  return types;
}

// The length test comes first because at() must not be given an index past the end. Each byte is
// compared as unsigned char: where char is signed, 0x89 would read as -119 and would not equal the
// expected 137.
bool startsWith(const QByteArray &bytes, std::initializer_list<unsigned char> prefix) {
  if (bytes.size() < qsizetype(prefix.size())) return false;
  qsizetype i = 0;
  for (const unsigned char expected : prefix) {
    if (static_cast<unsigned char>(bytes.at(i++)) != expected) return false;
  }
  return true;
}

bool contains(const QByteArray &bytes, QByteArrayView needle) {
  return bytes.indexOf(needle) >= 0;
}

// ASCII case-insensitive search: package entry names are written in mixed case
// ("xl/vbaProject.bin"), so a case-sensitive search would never find them.
bool containsIgnoringCase(const QByteArray &bytes, QByteArrayView needle) {
  const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  const auto it = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end(),
                              [&](char a, char b) { return lower(a) == lower(b); });
  return it != bytes.end();
}

// The three zip record markers that can open a file: a local entry header (3, 4), the end record
// of an empty archive (5, 6) and a spanned archive (7, 8).
bool isZip(const QByteArray &bytes) {
  return startsWith(bytes, {'P', 'K', 3, 4}) || startsWith(bytes, {'P', 'K', 5, 6}) ||
         startsWith(bytes, {'P', 'K', 7, 8});
}

// Searches the raw bytes without unpacking. This works because zip keeps entry names uncompressed
// in its headers, so a folder such as "xl/" is visible even when the contents are compressed. An
// Android package is also a zip, hence the early refusal by its typical entry names.
bool isSafePackage(const QByteArray &bytes, const QString &extension) {
  if (!isZip(bytes)) return false;
  if (contains(bytes, "AndroidManifest.xml") || contains(bytes, "classes.dex")) return false;
  const bool contentTypes = contains(bytes, "[Content_Types].xml");
  // A workbook named xlsx must not carry a macro project, whereas the xlsm line below accepts one,
  // since macros are what that extension announces.
  if (extension == u"xlsx") return contentTypes && contains(bytes, "xl/") && !containsIgnoringCase(bytes, "vbaproject.bin");
  if (extension == u"xlsm") return contentTypes && contains(bytes, "xl/");
  if (extension == u"docx") return contentTypes && contains(bytes, "word/");
  if (extension == u"pptx") return contentTypes && contains(bytes, "ppt/") && !containsIgnoringCase(bytes, "vbaproject.bin");
  if (extension == u"ods") {
    // An OpenDocument package has no [Content_Types].xml. It states its type in a "mimetype" entry
    // that the format stores uncompressed, so both strings can be found in the raw bytes.
    return contains(bytes, "mimetype") && contains(bytes, "application/vnd.oasis.opendocument.spreadsheet");
  }
  return false;
}

// A NUL byte anywhere marks the content as binary. The remaining tests look at how the text
// begins, after leading white space, so "  <HTML>" is refused just like "<html>".
bool isSafeText(const QByteArray &bytes) {
  if (bytes.contains('\0')) return false;
  if (startsWith(bytes, {0x7F, 'E', 'L', 'F'})) return false;
  // The first 4096 bytes are enough for comparing prefixes and avoid decoding up to 128 MiB. A
  // multi-byte character cut at the end of this slice affects only its tail.
  const QString head = QString::fromUtf8(bytes.left(4096));
  qsizetype start = 0;
  while (start < head.size() && text::isTrimSpace(head.at(start).unicode())) ++start;
  const QString lead = head.mid(start).toLower();
  // Entries must be lower case because they are compared with lowered text. "mz" is the lowered
  // form of the "MZ" mark that opens DOS and Windows programs.
  static const std::array<QLatin1StringView, 8> kForbidden = {
      QLatin1StringView("<!doctype html"), QLatin1StringView("<html"),    QLatin1StringView("<script"),
      QLatin1StringView("<svg"),           QLatin1StringView("<iframe"),  QLatin1StringView("<object"),
      QLatin1StringView("<?php"),          QLatin1StringView("mz")};
  return std::none_of(kForbidden.begin(), kForbidden.end(),
                      [&](QLatin1StringView prefix) { return lead.startsWith(prefix); });
}

}  // namespace

bool isSafeAiChatWorkflowArtifactPayload(const QByteArray &bytes, const QString &contentType,
                                         const QString &fileName) {
  // The last dot counts, so "report.pdf.xlsx" is judged as xlsx. A name without a dot is refused
  // here, and one ending in a dot yields an empty extension, which is refused through the empty
  // list below.
  const qsizetype dot = fileName.lastIndexOf(u'.');
  if (dot < 0) return false;
  const QString extension = fileName.mid(dot + 1).toLower();
  const QStringList allowed = allowedContentTypes(extension);
  if (allowed.isEmpty()) return false;
  // Both bounds are inclusive: 134217728 bytes pass and 134217729 do not.
  if (bytes.size() < 1 || bytes.size() > kAiChatWorkflowArtifactMaxBytes) return false;
  // Parameters are dropped before the comparison, so "Text/CSV; charset=utf-8" becomes "text/csv".
  const QString type = contentType.section(u';', 0, 0).trimmed().toLower();
  if (type.isEmpty() || !allowed.contains(type)) return false;

  if (extension == u"pdf") return bytes.startsWith("%PDF-");
  if (extension == u"png") return startsWith(bytes, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
  if (extension == u"jpg" || extension == u"jpeg") return startsWith(bytes, {0xFF, 0xD8, 0xFF});
  if (extension == u"xls") return startsWith(bytes, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1});
  if (extension == u"xlsx" || extension == u"xlsm" || extension == u"docx" || extension == u"pptx" ||
      extension == u"ods") {
    return isSafePackage(bytes, extension);
  }
  // Reached by csv, tsv, md and txt, which have no signature of their own. A new extension in the
  // list of content types would also land here unless it gets its own branch above.
  return isSafeText(bytes);
}

}  // namespace veltro::chat
