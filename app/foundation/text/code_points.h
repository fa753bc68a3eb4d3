#pragma once
// Lengths and cuts counted in Unicode code points, as the rules count them, rather than in the UTF-16
// code units of QString::size().

#include <QString>
#include <QStringView>

namespace veltro::text {

// Number of code points: a surrogate pair counts once, a lone surrogate counts once.
[[nodiscard]] qsizetype codePointLength(QStringView text);
// The first maxCodePoints code points (never splits a surrogate pair); empty for maxCodePoints <= 0.
[[nodiscard]] QString truncateCodePoints(QStringView text, qsizetype maxCodePoints);
// The first maxUnits UTF-16 code units; when the cut would end on a high surrogate, that surrogate is
// dropped too, so the result is at most maxUnits long and never ends with half a pair.
[[nodiscard]] QString truncateUtf16(QStringView text, qsizetype maxUnits);

}  // namespace veltro::text
