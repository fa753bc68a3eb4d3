#pragma once
// ECMAScript-compatible text rules on top of Qt.
//
// The service's rules were written for ECMAScript regular expressions and a trim that also removes
// U+FEFF and U+0085; QRegularExpression is PCRE2 and QString::trimmed uses QChar::isSpace. The two differ in small ways
// that change results, so rules go through these helpers.

#include <QRegularExpression>
#include <QString>
#include <QStringView>

namespace veltro::text {

// The ECMAScript \s set spelled out as the body of a PCRE2 character class:
// U+0009-000D, U+0020, U+00A0, U+1680, U+2000-200A, U+2028, U+2029, U+202F, U+205F, U+3000, U+FEFF.
// Use it as "[" + kEcmaSpaceClass + "]" (or inside a larger class) wherever a rule says \s; PCRE2's own
// \s without Unicode properties only knows the ASCII blanks.
inline constexpr QStringView kEcmaSpaceClass =
    u"\\x{0009}-\\x{000D}\\x{0020}\\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}"
    u"\\x{205F}\\x{3000}\\x{FEFF}";
// Ready-made classes for \s and \S.
inline constexpr QStringView kEcmaSpace =
    u"[\\x{0009}-\\x{000D}\\x{0020}\\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}"
    u"\\x{205F}\\x{3000}\\x{FEFF}]";
inline constexpr QStringView kEcmaNonSpace =
    u"[^\\x{0009}-\\x{000D}\\x{0020}\\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}"
    u"\\x{205F}\\x{3000}\\x{FEFF}]";

// Whether a UTF-16 code unit is in the ECMAScript \s set above (every member is in the BMP).
[[nodiscard]] bool isEcmaSpace(char16_t unit);
// Whether a code unit is removed by the rules' trim: the \s set plus U+0085 (NEL).
[[nodiscard]] bool isTrimSpace(char16_t unit);

// The text with leading and trailing blanks removed as the rules' trim removes them (isTrimSpace).
// QString::trimmed differs: it keeps U+FEFF. This one removes U+FEFF and U+0085.
[[nodiscard]] QString trimEcma(QStringView text);
// Whether the text is empty after trimEcma.
[[nodiscard]] bool isBlankEcma(QStringView text);

// The ASCII characters a text holds, found in one pass: line-by-line rules test what a pattern
// needs here before they search or match (much cheaper than a search per character).
class AsciiSet {
 public:
  explicit AsciiSet(QStringView text) {
    for (const QChar c : text) {
      const char16_t u = c.unicode();
      if (u < 128) {
        m_bits[u >> 6] |= quint64(1) << (u & 63);
      } else {
        m_beyond = true;
      }
    }
  }
  [[nodiscard]] bool has(char c) const {
    const auto u = static_cast<unsigned char>(c);
    return u < 128 && ((m_bits[u >> 6] >> (u & 63)) & 1) != 0;
  }
  // Whether the text holds a character beyond ASCII.
  [[nodiscard]] bool beyondAscii() const { return m_beyond; }

 private:
  quint64 m_bits[2] = {0, 0};
  bool m_beyond = false;
};

// Compiles a rule's pattern without UseUnicodePropertiesOption, so \d, \w and \b stay ASCII as in
// ECMAScript. Callers adapt the rest of the pattern to PCRE2 themselves:
// - write \z where the ECMAScript pattern has $ for the end of the text (PCRE2's $ also matches before
//   a final "\n");
// - write kEcmaSpace / kEcmaNonSpace (or kEcmaSpaceClass inside a class) where it has \s / \S;
// - write \x{hhhh} where it has \uhhhh.
// The result may be invalid; callers check isValid() for patterns that come from data.
[[nodiscard]] QRegularExpression ecmaRegex(const QString &pattern, bool caseInsensitive = false);

}  // namespace veltro::text
