#pragma once
// The named events between a web page and its host (web_view_host.h). What the page sends is
// outside text: the name must be a short key, the payload JSON of at most kMaxWebEventPayloadBytes.

#include "foundation/json/json.h"

#include <QString>

#include <optional>

namespace veltro::kit {

inline constexpr qsizetype kMaxWebEventNameLength = 64;
inline constexpr qsizetype kMaxWebEventPayloadBytes = 1024 * 1024;  // UTF-8

struct WebEvent {
  QString name;
  Json payload;
};

// [a-z][a-z0-9._-]*, at most kMaxWebEventNameLength.
[[nodiscard]] bool isValidWebEventName(const QString &name);

// The event a page sent, or std::nullopt when the name is not valid, the payload is longer than
// the cap or not JSON (nesting capped as every parsed document is); `why` then says which.
[[nodiscard]] std::optional<WebEvent> readWebEvent(const QString &name, const QString &payload, QString *why = nullptr);

// The payload text for the page, or std::nullopt when it is over the cap.
[[nodiscard]] std::optional<QString> writeWebEventPayload(const Json &payload);

}  // namespace veltro::kit
