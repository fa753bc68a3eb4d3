/*
 * Finds the body's content with two text patterns and rebuilds the page around it, with a style
 * block and a one-cell layout table put in between. Everything outside the content is copied
 * unchanged. Text without an opening body tag is treated as a fragment and gets a small document
 * of its own.
 */
#include "records/services/operation_record_print_layout425.h"

#include "foundation/text/text_patterns.h"

#include <QRegularExpression>

namespace veltro::records {

namespace {

// The page margin is zero, so the visible margins come from the table alone: 12 mm header and
// footer rows and 12 mm side padding. The single body row must be allowed to break, since it holds
// the whole document. The print rules are marked important to win over the document's own table
// styles.
const QString kStyle = QStringLiteral(
    "<style id=\"veltro-print-layout\">\n"
    "table.veltro-print-sheet { border:0; border-collapse:collapse; width:100%; table-layout:auto; }\n"
    "table.veltro-print-sheet>thead,table.veltro-print-sheet>tfoot { display:none; }\n"
    "table.veltro-print-sheet>tbody>tr>td { border:0; padding:0; width:auto; white-space:normal; }\n"
    "@media print {\n"
    "  @page { size:A4; margin:0; }\n"
    "  html,body { margin:0!important; padding:0!important; background:white!important; }\n"
    "  table.veltro-print-sheet { border:0!important; border-collapse:collapse!important; width:100%!important; "
    "table-layout:auto!important; }\n"
    "  table.veltro-print-sheet>thead { display:table-header-group!important; }\n"
    "  table.veltro-print-sheet>tfoot { display:table-footer-group!important; }\n"
    "  table.veltro-print-sheet>tbody>tr { break-inside:auto!important; }\n"
    "  table.veltro-print-sheet>thead>tr>td,table.veltro-print-sheet>tfoot>tr>td { height:12mm!important; "
    "padding:0!important; border:0!important; }\n"
    "  table.veltro-print-sheet>tbody>tr>td { padding:0 12mm!important; border:0!important; width:auto!important; "
    "white-space:normal!important; }\n"
    "  article { margin:0!important; padding:0!important; max-width:none!important; }\n"
    "}\n"
    "</style>");
const QString kSheetOpening = QStringLiteral(
    "<table class=\"veltro-print-sheet\" role=\"presentation\"><thead><tr><td></td></tr></thead><tfoot><tr><td></td></tr>"
    "</tfoot><tbody><tr><td>");
const QString kSheetClosing = QStringLiteral("</td></tr></tbody></table>");

}  // namespace

QString operationRecordPrintLayout425(const QString &html) {
  // The word boundary keeps longer tag names that begin with "body" from matching; attributes are
  // taken along.
  static const QRegularExpression kOpening = text::ecmaRegex(QStringLiteral("<body\\b[^>]*>"), true);
  static const QRegularExpression kClosing =
      text::ecmaRegex(QStringLiteral("</body") + text::kEcmaSpace.toString() + QStringLiteral("*>"), true);
  const QRegularExpressionMatch opening = kOpening.match(html);
  const qsizetype contentStart = opening.hasMatch() ? opening.capturedEnd(0) : 0;
  // The closing tag is looked for after the opening one, so the content is always a real range.
  const QRegularExpressionMatch closing = kClosing.match(html, contentStart);
  // For "<body>Hi</body>" the content runs from 6 to 8. Without a closing tag it runs to the end
  // of the text.
  const qsizetype contentEnd = closing.hasMatch() ? closing.capturedStart(0) : html.size();
  const QStringView content = QStringView(html).mid(contentStart, contentEnd - contentStart);

  QString result;
  result.reserve(html.size() + kStyle.size() + 256);
  if (opening.hasMatch()) {
    // The style follows the whole head, so at equal weight its rules win over those declared
    // there.
    result += QStringView(html).left(contentStart);
    result += kStyle;
    result += kSheetOpening;
    result += content;
    result += kSheetClosing;
    // Starts with the closing tag itself; empty when none was found.
    result += QStringView(html).mid(contentEnd);
  } else {
    // Here the content starts at 0, and a closing body tag with all that follows it is left out,
    // as the new document brings its own.
    result += QLatin1String("<html><head>");
    result += kStyle;
    result += QLatin1String("</head><body>");
    result += kSheetOpening;
    result += content;
    result += kSheetClosing;
    result += QLatin1String("</body></html>");
  }
  return result;
}

}  // namespace veltro::records
