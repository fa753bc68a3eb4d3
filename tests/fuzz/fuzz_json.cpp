// The JSON helpers on whatever parses: text forms never fail, and the compact form reads back as
// the same document (key order and integer/fraction kinds included). The input as one string:
// written as nlohmann writes it when it is well-formed UTF-8, and a text written from UTF-16 as
// its Json string would be.

#include "foundation/json/json.h"
#include "foundation/json/json_quoted.h"
#include "fuzz_support.h"

using namespace veltro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QByteArray input = fuzz::bytes(data, size);
  const std::string raw(reinterpret_cast<const char *>(data), size);
  std::string quoted;
  json::appendCompact(quoted, Json(raw));
  try {
    FUZZ_CHECK(quoted == Json(raw).dump());
  } catch (const nlohmann::json::type_error &) {
    // Ill-formed UTF-8: nlohmann refuses it, the compact writer puts U+FFFD in its place.
    FUZZ_CHECK(json::tryParse(QByteArray::fromStdString(quoted)).has_value());
  }
  const QString text = QString::fromUtf8(input);
  std::string fromText;
  json::appendQuoted(fromText, text);
  FUZZ_CHECK(QByteArray::fromStdString(fromText) == json::dumpCompact(json::str(text)));

  const std::optional<Json> value = json::tryParse(input);
  if (!value) return 0;
  (void)json::textOf(*value);
  (void)json::toText(&*value);
  (void)json::toInt(&*value);
  (void)json::toDouble(&*value);
  (void)json::toBool(&*value);
  (void)json::dumpCanonical(*value);
  const QByteArray compact = json::dumpCompact(*value);
  const std::optional<Json> again = json::tryParse(compact);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(json::dumpCompact(*again) == compact);
  FUZZ_CHECK(json::dumpCanonical(*again) == json::dumpCanonical(*value));
  return 0;
}
