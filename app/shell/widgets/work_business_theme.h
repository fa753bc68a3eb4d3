#pragma once
// The teal look of the enterprise business pages, derived from the application's theme. Pure: the
// base theme is not changed, and what is not named here is taken over from it.

#include "kit/theme.h"

namespace veltro::shell {

[[nodiscard]] kit::Theme workBusinessTheme(const kit::Theme &base);

}  // namespace veltro::shell
