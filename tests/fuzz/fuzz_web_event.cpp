// The events a web page sends its host (kit/web_event.h). The first byte gives the name's
// length, the name and the payload follow. An accepted event has a valid name and a payload whose
// compact form reads back as the same value; a refused one has a bad name, is over the cap or is
// not JSON.

#include "fuzz_support.h"
#include "kit/web_event.h"

#include <algorithm>

using namespace veltro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t nameLength = std::min<std::size_t>(data[0] % 80, size - 1);
  const QString name = QString::fromUtf8(fuzz::bytes(data + 1, nameLength));
  const QString payload = QString::fromUtf8(fuzz::bytes(data + 1 + nameLength, size - 1 - nameLength));

  QString why;
  const std::optional<kit::WebEvent> event = kit::readWebEvent(name, payload, &why);
  if (!event) {
    FUZZ_CHECK(!why.isEmpty());
    if (kit::isValidWebEventName(name) && payload.toUtf8().size() <= kit::kMaxWebEventPayloadBytes) {
      FUZZ_CHECK(!json::tryParse(payload.toUtf8()).has_value());
    }
    return 0;
  }
  FUZZ_CHECK(event->name == name);
  FUZZ_CHECK(kit::isValidWebEventName(name));
  const std::optional<QString> written = kit::writeWebEventPayload(event->payload);
  FUZZ_CHECK(written.has_value());
  const std::optional<kit::WebEvent> again = kit::readWebEvent(name, *written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(json::dumpCompact(again->payload) == json::dumpCompact(event->payload));
  return 0;
}
