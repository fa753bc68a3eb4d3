/*
 * Parses JSON text into Json documents, reads loosely typed values out of them, and writes them
 * back as JSON or as plain display text. The parse functions all end in parseBounded, whose
 * DocumentBuilder limits the nesting, because the writers and text functions recurse over the
 * result. Readers take the pointer that a key lookup returns, null included, and give a fallback
 * or nothing when a value does not fit. Both JSON dumps share one recursive writer, which keeps
 * the member order or sorts it, and doubles look the same in JSON and in display text.
 */
#include "foundation/json/json.h"
#include "foundation/json/json_quoted.h"

#include <QList>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "foundation/text/text_patterns.h"

namespace veltro::json {
namespace {

constexpr qint64 kIntMax = std::numeric_limits<qint64>::max();
constexpr qint64 kIntMin = std::numeric_limits<qint64>::min();

// Shortest round-trip digits of a finite double, laid out as the platform's double.toString does
// (ECMAScript Number::toString with ".0" kept on integral values): decimal notation for decimal
// exponents -6..20, exponent notation ("1e+21", "1.5e-7") outside.
void appendDouble(std::string &out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-Infinity" : "Infinity";
    return;
  }
  // The longest shortest-form double, such as -2.2250738585072014e-308, takes 24 characters, so
  // the buffer cannot run out and the result needs no error check.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view sci(buffer, static_cast<size_t>(result.ptr - buffer));
  // sci looks like "-1.2345e+20" or "5e-07".
  size_t pos = 0;
  if (sci[pos] == '-') {
    out += '-';
    ++pos;
  }
  const size_t ePos = sci.find('e', pos);
  std::string digits;
  for (size_t i = pos; i < ePos; ++i) {
    if (sci[i] != '.') {
      digits += sci[i];
    }
  }
  int exponent = 0;
  {
    const char *first = sci.data() + ePos + 1;
    // from_chars accepts a leading minus but no plus, so the plus that to_chars writes has to be
    // skipped.
    if (*first == '+') {
      ++first;
    }
    std::from_chars(first, sci.data() + sci.size(), exponent);
  }
  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;  // position of the decimal point relative to the digits
  // Three layouts, by where the point falls among the k digits. 100 has digits "1" and n = 3,
  // which gives "1" + "00" + ".0". 1234.5 has "12345" and n = 4, so the point goes inside. 0.00125
  // has "125" and n = -2, which gives "0." + "00" + "125". Zero comes out as "0.0".
  if (exponent >= -6 && exponent < 21) {
    if (k <= n) {
      out += digits;
      out.append(static_cast<size_t>(n - k), '0');
      out += ".0";
    } else if (n > 0) {
      out.append(digits, 0, static_cast<size_t>(n));
      out += '.';
      out.append(digits, static_cast<size_t>(n));
    } else {
      out += "0.";
      out.append(static_cast<size_t>(-n), '0');
      out += digits;
    }
    return;
  }
  // The exponent is written from its integer value, which drops the padding zero of to_chars:
  // "1.5e-07" becomes "1.5e-7". A single digit gets no point, as in "1e+21".
  out += digits[0];
  if (k > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += 'e';
  out += exponent < 0 ? '-' : '+';
  out += std::to_string(exponent < 0 ? -exponent : exponent);
}

void appendText(QString &out, const Json &value);

// Writes display text, not JSON: keys and strings stand without quotes or escapes, so
// {"a":[1,"b"]} becomes {a: [1, b]} and cannot be parsed back.
void appendTextOfContainer(QString &out, const Json &value) {
  if (value.is_array()) {
    out += QLatin1Char('[');
    bool first = true;
    for (const Json &item : value) {
      if (!first) {
        out += QLatin1String(", ");
      }
      first = false;
      appendText(out, item);
    }
    out += QLatin1Char(']');
    return;
  }
  out += QLatin1Char('{');
  bool first = true;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (!first) {
      out += QLatin1String(", ");
    }
    first = false;
    out += qstr(it.key());
    out += QLatin1String(": ");
    appendText(out, it.value());
  }
  out += QLatin1Char('}');
}

void appendText(QString &out, const Json &value) {
  switch (value.type()) {
    case Json::value_t::string:
      out += qstr(value.get_ref<const std::string &>());
      return;
    case Json::value_t::array:
    case Json::value_t::object:
      appendTextOfContainer(out, value);
      return;
    case Json::value_t::binary: {
      out += QLatin1Char('[');
      bool first = true;
      for (const auto byte : value.get_binary()) {
        if (!first) {
          out += QLatin1String(", ");
        }
        first = false;
        out += QString::number(byte);
      }
      out += QLatin1Char(']');
      return;
    }
    // Scalars go to textOf, which calls back here only for arrays, objects and binary values.
    // Those are handled above, so the two functions cannot call each other without end.
    default:
      out += textOf(value);
      return;
  }
}

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is ill-formed; `consumed` gets the
// length of the maximal ill-formed subpart to replace by one U+FFFD (Unicode's recommended practice).
size_t utf8SequenceLength(std::string_view s, size_t i, size_t &consumed) {
  const auto byte = [&](size_t at) { return static_cast<unsigned char>(s[at]); };
  const unsigned char lead = byte(i);
  size_t length = 0;
  // These bounds apply to the second byte only. They rule out overlong forms (after E0 and F0),
  // surrogates (after ED) and code points above U+10FFFF (after F4); later bytes always range over
  // 80..BF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) {
      low = 0xA0;
    } else if (lead == 0xED) {
      high = 0x9F;
    }
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) {
      low = 0x90;
    } else if (lead == 0xF4) {
      high = 0x8F;
    }
  } else {
    // 80..C1 and F5..FF cannot start a sequence, so the byte is replaced on its own.
    consumed = 1;
    return 0;
  }
  for (size_t k = 1; k < length; ++k) {
    if (i + k >= s.size()) {
      consumed = k;
      return 0;
    }
    const unsigned char b = byte(i + k);
    const unsigned char lo = k == 1 ? low : 0x80;
    const unsigned char hi = k == 1 ? high : 0xBF;
    // The offending byte is not consumed, as it may start a character itself. In E2 82 41 the
    // third byte fails at k = 2, so two bytes become one U+FFFD and the "A" survives.
    if (b < lo || b > hi) {
      consumed = k;
      return 0;
    }
  }
  consumed = length;
  return length;
}

// Runs that need no escape are copied whole; a byte-at-a-time append made a multi-megabyte text
// cost more than parsing it.
void appendEscaped(std::string &out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  const char *data = s.data();
  const size_t size = s.size();
  // Start of the bytes not yet copied. Each branch that writes something else first flushes run..i
  // and then moves run past the replaced bytes; well-formed UTF-8 just extends the run.
  size_t run = 0;
  size_t i = 0;
  while (i < size) {
    const auto c = static_cast<unsigned char>(data[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      size_t consumed = 0;
      const size_t length = utf8SequenceLength(s, i, consumed);
      if (length > 0) {
        i += length;
        continue;
      }
      out.append(data + run, i - run);
      out += "\xEF\xBF\xBD";
      i += consumed;
      run = i;
      continue;
    }
    out.append(data + run, i - run);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    ++i;
    run = i;
  }
  out.append(data + run, size - run);
  out += '"';
}

// Sort key in UTF-16 code units. This order differs from that of the UTF-8 bytes: U+1F600 starts
// with the unit D83D and sorts before U+FF5E, although its UTF-8 form starts with the higher byte
// F0.
std::u16string utf16Key(const std::string &key) {
  const QString text = qstr(key);
  return std::u16string(reinterpret_cast<const char16_t *>(text.utf16()), static_cast<size_t>(text.size()));
}

void appendJson(std::string &out, const Json &value, bool sorted) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      out += "null";
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      return;
    case Json::value_t::number_float: {
      const double d = value.get<double>();
      // JSON has no NaN or Infinity.
      if (!std::isfinite(d)) {
        out += "null";
      } else {
        appendDouble(out, d);
      }
      return;
    }
    case Json::value_t::string:
      appendEscaped(out, value.get_ref<const std::string &>());
      return;
    case Json::value_t::binary: {
      out += '[';
      bool first = true;
      for (const auto byte : value.get_binary()) {
        if (!first) {
          out += ',';
        }
        first = false;
        out += std::to_string(byte);
      }
      out += ']';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json &item : value) {
        if (!first) {
          out += ',';
        }
        first = false;
        appendJson(out, item, sorted);
      }
      out += ']';
      return;
    }
    case Json::value_t::object: {
      struct Entry {
        std::u16string sortKey;
        const std::string *key;
        const Json *value;
      };
      // The entries only point into value, so sorting moves no subtree. Unsorted output leaves the
      // sort keys empty and keeps the document's member order.
      std::vector<Entry> entries;
      entries.reserve(value.size());
      for (auto it = value.begin(); it != value.end(); ++it) {
        entries.push_back({sorted ? utf16Key(it.key()) : std::u16string(), &it.key(), &it.value()});
      }
      if (sorted) {
        // Keys with different ill-formed bytes can decode to the same UTF-16 text; a stable sort
        // keeps such members in document order.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry &a, const Entry &b) { return a.sortKey < b.sortKey; });
      }
      out += '{';
      bool first = true;
      for (const Entry &entry : entries) {
        if (!first) {
          out += ',';
        }
        first = false;
        appendEscaped(out, *entry.key);
        out += ':';
        appendJson(out, *entry.value, sorted);
      }
      out += '}';
      return;
    }
  }
}

bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The platform's int.tryParse without radix: [+-]? then decimal digits or 0x and hex digits.
std::optional<qint64> parseIntText(const std::string &s) {
  size_t pos = 0;
  bool negative = false;
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    negative = s[pos] == '-';
    ++pos;
  }
  if (pos >= s.size()) {
    return std::nullopt;
  }
  // More than two characters must remain, so a bare "0x" falls through to the decimal loop, which
  // refuses the "x".
  if (s.size() - pos > 2 && s[pos] == '0' && (s[pos + 1] == 'x' || s[pos + 1] == 'X')) {
    pos += 2;
    std::uint64_t value = 0;
    int significant = 0;
    for (; pos < s.size(); ++pos) {
      const int digit = hexDigit(s[pos]);
      if (digit < 0) {
        return std::nullopt;
      }
      // Leading zeros do not count towards the 16 digits that fit into 64 bits, so 0x followed by
      // twenty zeros and a 1 is still 1.
      if (significant > 0 || digit != 0) {
        ++significant;
      }
      if (significant > 16) {
        return std::nullopt;
      }
      value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    // Hex literals fill all 64 bits, so 0xFFFFFFFFFFFFFFFF is -1 as on the platform.
    const auto signedValue = static_cast<qint64>(value);
    // The negation is done on the unsigned value, where wrapping is defined; negating the smallest
    // signed value would overflow.
    return negative ? static_cast<qint64>(0ULL - value) : signedValue;
  }
  std::uint64_t magnitude = 0;
  for (; pos < s.size(); ++pos) {
    if (!isAsciiDigit(s[pos])) {
      return std::nullopt;
    }
    const auto digit = static_cast<std::uint64_t>(s[pos] - '0');
    // Tested before the multiplication, since an unsigned overflow would wrap silently and pass
    // for a small number.
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      return std::nullopt;
    }
    magnitude = magnitude * 10 + digit;
  }
  // The negative side reaches one further: -9223372036854775808 is accepted, while the same digits
  // without the sign are refused. toInt then reads those as a double and saturates.
  const std::uint64_t limit = negative ? static_cast<std::uint64_t>(kIntMax) + 1 : static_cast<std::uint64_t>(kIntMax);
  if (magnitude > limit) {
    return std::nullopt;
  }
  return negative ? static_cast<qint64>(0ULL - magnitude) : static_cast<qint64>(magnitude);
}

// The platform's double.tryParse: [+-]? then NaN, Infinity, or digits with an optional fraction and
// exponent (".5" and "5." included). Overflow gives an infinity, underflow zero.
std::optional<double> parseDoubleText(const std::string &s) {
  size_t pos = 0;
  bool negative = false;
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    negative = s[pos] == '-';
    ++pos;
  }
  const std::string_view body(s.data() + pos, s.size() - pos);
  const double sign = negative ? -1.0 : 1.0;
  if (body == "NaN") {
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (body == "Infinity") {
    return sign * std::numeric_limits<double>::infinity();
  }
  // Check the grammar first: from_chars also takes "inf", "nan" and hex forms that are not wanted.
  size_t i = 0;
  size_t intDigits = 0;
  size_t fracDigits = 0;
  while (i < body.size() && isAsciiDigit(body[i])) {
    ++i;
    ++intDigits;
  }
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && isAsciiDigit(body[i])) {
      ++i;
      ++fracDigits;
    }
  }
  if (intDigits == 0 && fracDigits == 0) {
    return std::nullopt;
  }
  const size_t mantissaEnd = i;
  long long exponent = 0;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) {
      negativeExponent = body[i] == '-';
      ++i;
    }
    size_t expDigits = 0;
    while (i < body.size() && isAsciiDigit(body[i])) {
      // The exponent stops growing once it has six digits, so a long run of digits cannot overflow
      // it, yet it stays far outside the range of a double. The remaining digits are still
      // consumed and checked.
      if (exponent < 100000) {
        exponent = exponent * 10 + (body[i] - '0');
      }
      ++i;
      ++expDigits;
    }
    if (expDigits == 0) {
      return std::nullopt;
    }
    if (negativeExponent) {
      exponent = -exponent;
    }
  }
  if (i != body.size()) {
    return std::nullopt;
  }
  double value = 0.0;
  const auto result = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  // from_chars reports overflow and underflow with the same code and leaves value alone, so the
  // direction is worked out from the text. In "0.001e400" the first non-zero digit has the decimal
  // exponent -3, and -3 + 400 > 0 gives infinity; "1e-400" gives 0 - 400 and so zero.
  if (result.ec == std::errc::result_out_of_range) {
    // Decimal exponent of the first non-zero digit decides between overflow and underflow.
    long long firstNonZero = 0;
    bool found = false;
    long long position = static_cast<long long>(intDigits);
    for (size_t k = 0; k < mantissaEnd; ++k) {
      if (body[k] == '.') {
        continue;
      }
      --position;
      if (body[k] != '0') {
        firstNonZero = position;
        found = true;
        break;
      }
    }
    value = found && firstNonZero + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (result.ec != std::errc() || result.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  return sign * value;
}

std::optional<qint64> truncatedInt(double value) {
  if (!std::isfinite(value)) {
    return std::nullopt;
  }
  // Out-of-range values saturate, as the platform's toInt does.
  if (value >= 9223372036854775807.0) {
    return kIntMax;
  }
  if (value <= -9223372036854775808.0) {
    return kIntMin;
  }
  return static_cast<qint64>(value);
}

// The value must hold a string; get_ref throws on another type.
std::string trimmedUtf8(const Json &value) {
  return text::trimEcma(qstr(value.get_ref<const std::string &>())).toStdString();
}

}  // namespace

namespace {

// Builds the document as nlohmann's own DOM parser does, refusing nesting deeper than kMaxDepth.
// The parser itself keeps its state on the heap; the bound protects everything that walks the
// result recursively (copies, writers, the service's readers) from running out of stack.
class DocumentBuilder {
 public:
  using Integer = Json::number_integer_t;
  using Unsigned = Json::number_unsigned_t;
  using Float = Json::number_float_t;
  using String = Json::string_t;
  using Binary = Json::binary_t;

  explicit DocumentBuilder(Json &root) : m_root(root) {}

  // The handlers report success by returning true, and refuse a document only by throwing. A
  // scalar goes straight into its place in the tree, while a container also stays on the stack
  // until its end event.
  bool null() { return place(nullptr); }
  bool boolean(bool value) { return place(value); }
  bool number_integer(Integer value) { return place(value); }
  bool number_unsigned(Unsigned value) { return place(value); }
  bool number_float(Float value, const String &) { return place(value); }
  bool string(String &value) { return place(std::move(value)); }
  bool binary(Binary &value) { return place(std::move(value)); }
  bool start_object(std::size_t) { return open(Json::value_t::object); }
  bool start_array(std::size_t) { return open(Json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(String &name) {
    // As operator[]: a repeated key keeps its first place and takes the last value, as nlohmann does.
    auto &members = m_stack.back()->get_ref<Json::object_t &>();
    const auto found = members.find(name);
    if (found != members.end()) {
      // Only the slot is set here. The next value overwrites it whole, so a repeated key with an
      // object value starts from an empty object and does not merge with the earlier one.
      m_slot = &found->second;
      return true;
    }
    // Room is made before emplace_back, so that the vector never reallocates by itself and grow()
    // stays the one place where members move.
    if (members.size() == members.capacity()) grow(members);
    members.emplace_back(std::move(name), nullptr);
    m_slot = &members.back().second;
    return true;
  }
  // Throws rather than returning false, so the parser's message, with its position in the text,
  // reaches the caller.
  template <class Exception>
  bool parse_error(std::size_t, const std::string &, const Exception &error) {
    throw ParseError(error.what());
  }

 private:
  // Puts a value where the document expects it next and returns its address: the root when nothing
  // is open, the end of an open array, or the slot that key() chose in an open object. Given a
  // value_t, it creates an empty container of that kind.
  template <typename Value>
  Json *slotFor(Value &&value) {
    if (m_stack.empty()) {
      m_root = Json(std::forward<Value>(value));
      return &m_root;
    }
    Json &parent = *m_stack.back();
    if (parent.is_array()) {
      parent.get_ref<Json::array_t &>().emplace_back(std::forward<Value>(value));
      return &parent.get_ref<Json::array_t &>().back();
    }
    *m_slot = Json(std::forward<Value>(value));
    return m_slot;
  }

  template <typename Value>
  bool place(Value &&value) {
    slotFor(std::forward<Value>(value));
    return true;
  }

  bool open(Json::value_t kind) {
    // Tested before the container is created: with kMaxDepth containers open, one more is refused,
    // while scalars at that level are still accepted.
    if (m_stack.size() >= size_t(kMaxDepth)) {
      throw ParseError("the document nests deeper than " + std::to_string(kMaxDepth) + " levels");
    }
    m_stack.push_back(slotFor(kind));
    return true;
  }

  bool close() {
    m_stack.pop_back();
    return true;
  }

  // A map's members are pairs of a const key, which its vector copies rather than moves when it grows:
  // every value read so far (whole lists of rows) would be copied again. Grown here with the values moved.
  static void grow(Json::object_t &members) {
    Json::object_t larger;
    // Capacity goes from 0 to 4, 8, 16 and so on, so the moves stay proportional to the number of
    // members. Keys are const in the pair and are still copied.
    larger.reserve(std::max<std::size_t>(4, members.capacity() * 2));
    for (auto &member : members) larger.emplace_back(member.first, std::move(member.second));
    members.swap(larger);
  }

  Json &m_root;
  // The open containers, innermost last. The addresses hold because only the innermost one gains
  // elements; an outer array or object does not change, and so does not reallocate, until its
  // child is closed.
  std::vector<Json *> m_stack;
  // Where the value after a key goes. It is good only from key() to that value: a nested object
  // sets it for its own members, and a later key may move the members to new memory.
  Json *m_slot = nullptr;
};

Json parseBounded(QByteArrayView utf8) {
  Json root;
  DocumentBuilder builder(root);
  try {
    // The returned flag needs no check, because the handlers return true or throw. Text left over
    // after the first complete value is an error too, as the parser is strict by default.
    Json::sax_parse(utf8.begin(), utf8.end(), &builder);
  } catch (const nlohmann::json::exception &error) {
    throw ParseError(error.what());
  }
  return root;
}

}  // namespace

Json parse(QByteArrayView utf8) {
  return parseBounded(utf8);
}

Json parse(const QByteArray &utf8) {
  return parse(QByteArrayView(utf8));
}

Json parse(const char *utf8) {
  // A null pointer counts as empty text, which is not a JSON document and so ends in a ParseError
  // rather than a crash in qstrlen.
  return parse(QByteArrayView(utf8, utf8 ? qstrlen(utf8) : 0));
}

Json parse(const QString &text) {
  // The view does not own its bytes, so the encoded text needs a name that lives until the parse
  // is done.
  const QByteArray utf8 = text.toUtf8();
  return parse(QByteArrayView(utf8));
}

// Turns malformed and too deeply nested text into nullopt. Other exceptions, such as a failed
// allocation, still reach the caller.
std::optional<Json> tryParse(QByteArrayView utf8) {
  try {
    return parseBounded(utf8);
  } catch (const ParseError &) {
    return std::nullopt;
  }
}

Json str(const QString &value) {
  return Json(value.toStdString());
}

QString qstr(const std::string &value) {
  // Most texts (ids, keys, times, states) are ASCII, where every byte is its character: no decoder needed.
  if (!value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return QString::fromLatin1(value.data(), static_cast<qsizetype>(value.size()));
  }
  // QString::fromUtf8 drops a leading U+FEFF; a string value keeps every character it has.
  QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
  return decoder.decode(QByteArrayView(value.data(), static_cast<qsizetype>(value.size())));
}

// Converts nothing: the number 5 gives the fallback here, whereas toText would give "5".
QString stringOr(const Json &value, const QString &fallback) {
  if (value.is_string()) {
    return qstr(value.get_ref<const std::string &>());
  }
  return fallback;
}

// A null value gives the word "null"; toText and toTrimmedText sort it out before they call this.
// A string comes back as it is, without quotes.
QString textOf(const Json &value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return QStringLiteral("null");
    case Json::value_t::boolean:
      return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::number_integer:
      return QString::number(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return QString::number(value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return doubleText(value.get<double>());
    case Json::value_t::string:
      return qstr(value.get_ref<const std::string &>());
    case Json::value_t::array:
    case Json::value_t::object:
    case Json::value_t::binary: {
      QString out;
      appendText(out, value);
      return out;
    }
  }
  return {};
}

QString doubleText(double value) {
  std::string out;
  appendDouble(out, value);
  return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

// The result points into object, so it is good only while that object lives and is not changed. A
// member whose value is null is found; nullptr means that the key is missing or that this is no
// object.
const Json *find(const Json &object, std::string_view key) {
  if (!object.is_object()) {
    return nullptr;
  }
  // The members directly: readers call this for every field of every row.
  for (const auto &member : object.get_ref<const Json::object_t &>()) {
    if (member.first.size() == key.size() && std::char_traits<char>::compare(member.first.data(), key.data(), key.size()) == 0) {
      return &member.second;
    }
  }
  return nullptr;
}

// Key order decides, not member order. For {"a":null,"b":" ","c":"x"} and the keys a, b, c, this
// returns the null of a, firstNonNull the blank text of b, and firstNonEmpty the "x" of c.
const Json *firstPresent(const Json &object, std::initializer_list<std::string_view> keys) {
  for (const std::string_view key : keys) {
    if (const Json *value = find(object, key)) {
      return value;
    }
  }
  return nullptr;
}

const Json *firstNonNull(const Json &object, std::initializer_list<std::string_view> keys) {
  for (const std::string_view key : keys) {
    const Json *value = find(object, key);
    if (value && !value->is_null()) {
      return value;
    }
  }
  return nullptr;
}

// False and 0 count as values; only null, blank strings and empty arrays or objects are passed
// over.
const Json *firstNonEmpty(const Json &object, std::initializer_list<std::string_view> keys) {
  for (const std::string_view key : keys) {
    const Json *value = find(object, key);
    if (!value || value->is_null()) {
      continue;
    }
    if (value->is_string() && text::isBlankEcma(qstr(value->get_ref<const std::string &>()))) {
      continue;
    }
    if ((value->is_array() || value->is_object()) && value->empty()) {
      continue;
    }
    return value;
  }
  return nullptr;
}

qint64 toInt(const Json *value, qint64 fallback) {
  return value ? toInt(*value, fallback) : fallback;
}

// Strings are tried as integers first, because a double holds whole numbers exactly only up to
// 2^53. "12.9" then goes through the double and gives 12, and "1e3" gives 1000. A finite number
// out of range saturates, but "1e400" reads as infinity and gives the fallback. Booleans and null
// give the fallback too.
qint64 toInt(const Json &value, qint64 fallback) {
  switch (value.type()) {
    case Json::value_t::number_integer:
      return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      const auto u = value.get<std::uint64_t>();
      return u > static_cast<std::uint64_t>(kIntMax) ? kIntMax : static_cast<qint64>(u);
    }
    case Json::value_t::number_float:
      return truncatedInt(value.get<double>()).value_or(fallback);
    case Json::value_t::string: {
      const std::string text = trimmedUtf8(value);
      if (const auto parsed = parseIntText(text)) {
        return *parsed;
      }
      if (const auto parsed = parseDoubleText(text)) {
        return truncatedInt(*parsed).value_or(fallback);
      }
      return fallback;
    }
    default:
      return fallback;
  }
}

double toDouble(const Json *value, double fallback) {
  return value ? toDouble(*value, fallback) : fallback;
}

// The texts "NaN" and "Infinity", and numbers too large for a double, come through as those
// special values and not as the fallback.
double toDouble(const Json &value, double fallback) {
  if (value.is_number()) {
    return value.get<double>();
  }
  if (value.is_string()) {
    return parseDoubleText(trimmedUtf8(value)).value_or(fallback);
  }
  return fallback;
}

std::optional<bool> toBool(const Json *value) {
  return value ? toBool(*value) : std::nullopt;
}

std::optional<bool> toBool(const Json &value) {
  if (value.is_boolean()) {
    return value.get<bool>();
  }
  if (value.is_number_integer()) {
    // This branch also takes unsigned values. One above the signed range turns negative in the
    // conversion but never zero, so the answer is still right.
    return value.get<std::int64_t>() != 0;
  }
  if (value.is_number_float()) {
    return value.get<double>() != 0.0;
  }
  if (value.is_string()) {
    const QString text = text::trimEcma(qstr(value.get_ref<const std::string &>())).toLower();
    // Texts are matched against these words only: the number 2 is true, but the text "2" gives
    // nullopt.
    if (text == u"true" || text == u"1" || text == u"yes") {
      return true;
    }
    if (text == u"false" || text == u"0" || text == u"no") {
      return false;
    }
  }
  return std::nullopt;
}

// Only a missing or null value gives the fallback; an empty string is returned as it is.
QString toText(const Json *value, const QString &fallback) {
  if (!value || value->is_null()) {
    return fallback;
  }
  return textOf(*value);
}

std::optional<QString> toTrimmedText(const Json *value) {
  if (!value || value->is_null()) {
    return std::nullopt;
  }
  QString text = text::trimEcma(textOf(*value));
  // Blank text counts as missing, so a caller that gets a value can rely on at least one character
  // in it.
  if (text.isEmpty()) {
    return std::nullopt;
  }
  return text;
}

QByteArray dumpCompact(const Json &value) {
  std::string out;
  appendJson(out, value, false);
  return QByteArray::fromStdString(out);
}

// Adds to what out already holds, so that a larger text can be put together in one buffer.
void appendCompact(std::string &out, const Json &value) { appendJson(out, value, false); }

namespace {

// The offset of the first of the 8 bytes at `at` that JSON escapes (below 0x20, '"' or '\\'), or 8
// when there is none; a word at a time. The lowest flagged byte of these tests is exact.
int firstEscaped(const char *at) {
  std::uint64_t x;
  // memcpy reads the word without any demand on the alignment of the pointer.
  std::memcpy(&x, at, sizeof x);
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  // Subtracting 1 sets the top bit of a zero byte by borrowing, and & ~v drops bytes that had it
  // set already. The XOR with a repeated character below turns each match into a zero byte.
  const auto hasZero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
  // The same idea for bytes below 0x20: 0x0A - 0x20 gives 0xEA with the top bit set, and 0x41
  // gives 0x21 without it. For 0xC3 the & ~x clears the flag, so UTF-8 bytes pass.
  const std::uint64_t below = (x - ones * 0x20) & ~x & highs;
  const std::uint64_t mask = below | hasZero(x ^ (ones * '"')) | hasZero(x ^ (ones * '\\'));
  if (mask == 0) return 8;
  // A borrow can wrongly flag the byte above a true hit, as with the space in 0x0A 0x20. On
  // little-endian machines the lowest flag is the first byte in memory and therefore right;
  // elsewhere the order is reversed, and the bytes are looked at one by one.
  if constexpr (std::endian::native == std::endian::little) {
    // Each flag is the top bit of its byte: a hit at offset 2 sets bit 23, and 23 / 8 is 2.
    return std::countr_zero(mask) / 8;
  } else {
    int i = 0;
    while (i < 8 && static_cast<unsigned char>(at[i]) >= 0x20 && at[i] != '"' && at[i] != '\\') ++i;
    return i;
  }
}

template <class Buffer>
void appendQuotedTo(Buffer &out, QStringView text) {
  // Qt's encoder is the one str() uses, so a lone surrogate comes out as it would there; what it
  // writes is well-formed UTF-8, so only the bytes JSON must escape are looked at. The escapes are
  // counted first, so the text is written in place with whole runs copied.
  static constexpr auto kExtra = [] {
    std::array<unsigned char, 256> extra{};
    for (int c = 0; c < 0x20; ++c) extra[c] = 5;  // \u00xx
    // Has to follow the loop above, as five of these characters lie below 0x20 and need just one
    // extra byte for their short escape, not five.
    for (const int c : {'\b', '\f', '\n', '\r', '\t', '"', '\\'}) extra[c] = 1;
    return extra;
  }();
  static constexpr char kHex[] = "0123456789abcdef";
  const QByteArray utf8 = text.toUtf8();
  const char *data = utf8.constData();
  const qsizetype size = utf8.size();
  // The next escaped byte at or after `i`, or `size`.
  const auto nextEscaped = [&](qsizetype i) {
    // firstEscaped reads 8 bytes whatever is there, so it runs only while a whole word is left.
    // The last bytes go through the table one at a time.
    while (i + 8 <= size) {
      const int at = firstEscaped(data + i);
      if (at < 8) return i + at;
      i += 8;
    }
    while (i < size && kExtra[static_cast<unsigned char>(data[i])] == 0) ++i;
    return i;
  };
  qsizetype extra = 0;
  // Sums up how much the escapes add. The text a"b followed by a newline has 4 bytes and 2 extra,
  // and with the two quotes it takes 8. This pass must find the same bytes as the writing pass
  // below, or the size would not match.
  for (qsizetype i = nextEscaped(0); i < size; i = nextEscaped(i + 1)) extra += kExtra[static_cast<unsigned char>(data[i])];
  using Size = decltype(out.size());
  const Size start = out.size();
  out.resize(start + static_cast<Size>(size + extra + 2));
  // Taken only after resize, which may move the buffer.
  char *to = out.data() + start;
  *to++ = '"';
  if (extra == 0) {
    std::memcpy(to, data, static_cast<size_t>(size));
    to += size;
  } else {
    qsizetype run = 0;
    for (qsizetype i = nextEscaped(0); i < size; i = nextEscaped(i + 1)) {
      const auto c = static_cast<unsigned char>(data[i]);
      std::memcpy(to, data + run, static_cast<size_t>(i - run));
      to += i - run;
      // The escaped byte itself is left out of the next run, as its escape is written in its
      // place.
      run = i + 1;
      *to++ = '\\';
      switch (c) {
        case '"': *to++ = '"'; break;
        case '\\': *to++ = '\\'; break;
        case '\b': *to++ = 'b'; break;
        case '\f': *to++ = 'f'; break;
        case '\n': *to++ = 'n'; break;
        case '\r': *to++ = 'r'; break;
        case '\t': *to++ = 't'; break;
        default:
          *to++ = 'u';
          *to++ = '0';
          *to++ = '0';
          *to++ = kHex[c >> 4];
          *to++ = kHex[c & 0xF];
      }
    }
    // The bytes after the last escape; the count is 0 when the text ends with one.
    std::memcpy(to, data + run, static_cast<size_t>(size - run));
    to += size - run;
  }
  *to = '"';
}

}  // namespace

void appendQuoted(std::string &out, QStringView text) { appendQuotedTo(out, text); }

void appendQuoted(QByteArray &out, QStringView text) { appendQuotedTo(out, text); }

QString dumpCompactText(const Json &value) {
  // The dump is well-formed UTF-8, since the writer replaces ill-formed sequences with U+FFFD, so
  // this decoding loses nothing more.
  return QString::fromUtf8(dumpCompact(value));
}

// Objects are sorted at every depth, so two documents that differ only in the order of their
// members give the same bytes. Arrays keep their order.
QByteArray dumpCanonical(const Json &value) {
  std::string out;
  appendJson(out, value, true);
  return QByteArray::fromStdString(out);
}

// Gives the member order of dumpCanonical as a document rather than as text. Scalars are copied
// unchanged.
Json canonicalSorted(const Json &value) {
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json &item : value) {
      out.push_back(canonicalSorted(item));
    }
    return out;
  }
  if (!value.is_object()) {
    return value;
  }
  // The iterators point into value, which is not modified here, so they stay good through the sort
  // and the copying.
  std::vector<std::pair<std::u16string, Json::const_iterator>> entries;
  for (auto it = value.begin(); it != value.end(); ++it) {
    entries.emplace_back(utf16Key(it.key()), it);
  }
  std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  Json out = Json::object();
  for (const auto &[sortKey, it] : entries) {
    // A new key is added at the end of the object, so inserting in sorted order is what makes the
    // result sorted.
    out[it.key()] = canonicalSorted(it.value());
  }
  return out;
}

// Returns a copy, so the caller may change it without touching value.
Json objectOrEmpty(const Json &value) {
  return value.is_object() ? value : Json::object();
}

bool isObject(const Json *value) {
  return value && value->is_object();
}

// Stricter than the string branch of toInt: fractions and exponents are refused, and nothing
// saturates. Hexadecimal text must fit the signed range as well, so 0xFFFFFFFFFFFFFFFF gives
// nullopt here and not -1.
std::optional<qint64> parseWholeNumber(const QString &text) {
  QString clean = text::trimEcma(text);
  if (clean.isEmpty()) return std::nullopt;
  bool negative = false;
  if (clean.front() == u'+' || clean.front() == u'-') {
    negative = clean.front() == u'-';
    clean.remove(0, 1);
  }
  int base = 10;
  if (clean.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
    base = 16;
    clean.remove(0, 2);
  }
  // Catches a bare sign and a bare "0x".
  if (clean.isEmpty()) return std::nullopt;
  // The characters are checked here because toULongLong would also take a sign or spaces of its
  // own: in "+-5" the minus is still there after the plus is removed, and it is refused.
  for (QChar c : clean) {
    const bool digit = c >= u'0' && c <= u'9';
    const bool hex = base == 16 && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'));
    if (!digit && !hex) return std::nullopt;
  }
  bool ok = false;
  const qulonglong magnitude = clean.toULongLong(&ok, base);
  if (!ok) return std::nullopt;
  const auto limit = static_cast<qulonglong>(std::numeric_limits<qint64>::max());
  if (magnitude > limit + (negative ? 1 : 0)) return std::nullopt;
  // The smallest value is returned directly, since its magnitude, 2^63, does not fit into qint64
  // and could not be negated there.
  if (negative) return magnitude == limit + 1 ? std::numeric_limits<qint64>::min() : -static_cast<qint64>(magnitude);
  return static_cast<qint64>(magnitude);
}

// Unlike toInt it has no fallback, so the caller can tell a missing or unfit value from a real 0.
// Booleans, arrays and objects give nullopt.
std::optional<qint64> integerValue(const Json *value) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  // Unsigned first: is_number_integer() also holds for unsigned values, which would wrap.
  if (value->is_number_unsigned()) {
    const quint64 number = value->get<quint64>();
    return number > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(number);
  }
  if (value->is_number_integer()) return value->get<qint64>();
  if (value->is_number_float()) {
    const double number = value->get<double>();
    if (!std::isfinite(number)) return std::nullopt;
    // Out-of-range values saturate rather than wrap.
    if (number >= 9.2233720368547758e18) return std::numeric_limits<qint64>::max();
    if (number <= -9.2233720368547758e18) return std::numeric_limits<qint64>::min();
    // Drops the fraction towards zero: 2.9 gives 2, and -2.9 gives -2.
    return static_cast<qint64>(std::trunc(number));
  }
  // Text must be a whole number: "12" gives 12, but "12.9" gives nullopt although the number 12.9
  // gives 12.
  if (value->is_string()) return parseWholeNumber(qstr(value->get<std::string>()));
  return std::nullopt;
}

}  // namespace veltro::json
