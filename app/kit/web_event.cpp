/*
 * Checks events from a page and encodes payloads for it, with the same byte cap both ways. A
 * refused event yields no value at all, never a partly filled one.
 */
#include "kit/web_event.h"

namespace veltro::kit {

bool isValidWebEventName(const QString &name) {
  if (name.isEmpty() || name.size() > kMaxWebEventNameLength) return false;
  // The first character must be a letter: "a1" passes, "1a" and "_a" do not.
  if (name.front() < u'a' || name.front() > u'z') return false;
  for (const QChar c : name) {
    const bool ok = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' || c == u'-';
    if (!ok) return false;
  }
  return true;
}

std::optional<WebEvent> readWebEvent(const QString &name, const QString &payload, QString *why) {
  const auto refuse = [why](const char *reason) -> std::optional<WebEvent> {
    if (why) *why = QString::fromLatin1(reason);
    return std::nullopt;
  };
  if (!isValidWebEventName(name)) return refuse("bad name");
  // UTF-16 to UTF-8 at most triples the size; the cheap test first, before converting.
  if (payload.size() > kMaxWebEventPayloadBytes) return refuse("payload too large");
  const QByteArray utf8 = payload.toUtf8();
  // Catches text that grows in UTF-8: 400000 Chinese characters pass the first test but take
  // 1200000 bytes, over the cap of 1048576.
  if (utf8.size() > kMaxWebEventPayloadBytes) return refuse("payload too large");
  std::optional<Json> value = json::tryParse(utf8);
  if (!value) return refuse("payload not JSON");
  return WebEvent{name, std::move(*value)};
}

std::optional<QString> writeWebEventPayload(const Json &payload) {
  const QByteArray utf8 = json::dumpCompact(payload);
  if (utf8.size() > kMaxWebEventPayloadBytes) return std::nullopt;
  return QString::fromUtf8(utf8);
}

}  // namespace veltro::kit
