// The JSON helpers on whatever parses: text forms never fail, and the compact form reads back as
// the same document (key order and integer/fraction kinds included). The parser accepts exactly
// what nlohmann's own parser accepts (within the nesting bound) and builds the same document, kind
// for kind and bit for bit.

#include "foundation/json/json.h"
#include "fuzz_support.h"

#include <cstring>

using namespace veltro;

namespace {

bool identical(const Json &a, const Json &b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::object: {
      if (a.size() != b.size()) return false;
      for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i.key() != j.key() || !identical(i.value(), j.value())) return false;
      }
      return true;
    }
    case Json::value_t::array:
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!identical(a[i], b[i])) return false;
      }
      return true;
    case Json::value_t::number_float: {
      const double x = a.get<double>();
      const double y = b.get<double>();
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    default:
      return a == b;
  }
}

int depthOf(const Json &value) {
  int deepest = 0;
  if (value.is_structured()) {
    for (const Json &item : value) deepest = std::max(deepest, depthOf(item));
    return deepest + 1;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QByteArray input = fuzz::bytes(data, size);
  const std::optional<Json> value = json::tryParse(input);
  std::optional<Json> reference;
  try {
    reference = Json::parse(input.constBegin(), input.constEnd());
  } catch (const nlohmann::json::exception &) {
  }
  if (reference && depthOf(*reference) <= json::kMaxDepth) {
    FUZZ_CHECK(value.has_value());
    FUZZ_CHECK(identical(*value, *reference));
  } else {
    FUZZ_CHECK(!value.has_value());
  }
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
