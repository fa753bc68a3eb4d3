// Small readers the chat's state files share: a trimmed text under the first present key, and the
// HTTP status a failure carries.
#pragma once

#include "api/api_exception.h"
#include "foundation/json/json.h"

#include <QString>

#include <exception>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace veltro::chat {

inline QString payloadText(const Json &payload, std::initializer_list<std::string_view> keys) {
  return json::toText(json::firstNonNull(payload, keys)).trimmed();
}

inline std::optional<int> httpStatusOf(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const api::ApiException &e) {
    return int(e.errorCode());
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace veltro::chat
