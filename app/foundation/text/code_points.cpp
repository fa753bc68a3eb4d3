/*
 * Counts and cuts UTF-16 text without splitting a surrogate pair; a lone surrogate counts as one
 * code point.
 */
#include "foundation/text/code_points.h"

namespace veltro::text {

qsizetype codePointLength(QStringView text) {
  qsizetype count = 0;
  const qsizetype size = text.size();
  for (qsizetype i = 0; i < size; ++i) {
    if (text[i].isHighSurrogate() && i + 1 < size && text[i + 1].isLowSurrogate()) {
      ++i;
    }
    ++count;
  }
  return count;
}

QString truncateCodePoints(QStringView text, qsizetype maxCodePoints) {
  if (maxCodePoints <= 0) {
    return {};
  }
  qsizetype count = 0;
  const qsizetype size = text.size();
  qsizetype i = 0;
  // `i` moves in UTF-16 units and `count` in code points: for "a", an emoji and "b" with a limit
  // of 2, the loop ends at i = 3.
  while (i < size && count < maxCodePoints) {
    if (text[i].isHighSurrogate() && i + 1 < size && text[i + 1].isLowSurrogate()) {
      i += 2;
    } else {
      ++i;
    }
    ++count;
  }
  return text.first(i).toString();
}

QString truncateUtf16(QStringView text, qsizetype maxUnits) {
  if (maxUnits <= 0) {
    return {};
  }
  if (text.size() <= maxUnits) {
    return text.toString();
  }
  qsizetype end = maxUnits;
  // The text is longer than the limit, so a high surrogate here may be cut from its partner.
  // Dropping it gives one unit less, or empty text for a pair with a limit of 1.
  if (text[end - 1].isHighSurrogate()) {
    --end;
  }
  return text.first(end).toString();
}

}  // namespace veltro::text
