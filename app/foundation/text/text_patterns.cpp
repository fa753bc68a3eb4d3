/*
 * Tests single UTF-16 code units for blankness and builds the trim and the blank check on the same
 * test, so that the two agree.
 */
#include "foundation/text/text_patterns.h"

namespace veltro::text {

bool isEcmaSpace(char16_t unit) {
  if (unit <= 0x20) {
    return unit == 0x20 || (unit >= 0x09 && unit <= 0x0D);
  }
  // U+0085 ends here as no blank; isTrimSpace adds it for trimming only.
  if (unit < 0xA0) {
    return false;
  }
  switch (unit) {
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      return unit >= 0x2000 && unit <= 0x200A;
  }
}

bool isTrimSpace(char16_t unit) {
  return unit == 0x0085 || isEcmaSpace(unit);
}

QString trimEcma(QStringView text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && isTrimSpace(text[begin].unicode())) {
    ++begin;
  }
  // Stopping at begin makes a text of blanks only come out empty, with a length of 0 rather than a
  // negative one.
  while (end > begin && isTrimSpace(text[end - 1].unicode())) {
    --end;
  }
  return text.sliced(begin, end - begin).toString();
}

bool isBlankEcma(QStringView text) {
  for (QChar c : text) {
    if (!isTrimSpace(c.unicode())) {
      return false;
    }
  }
  return true;
}

QRegularExpression ecmaRegex(const QString &pattern, bool caseInsensitive) {
  QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
  if (caseInsensitive) {
    options |= QRegularExpression::CaseInsensitiveOption;
  }
  return QRegularExpression(pattern, options);
}

}  // namespace veltro::text
