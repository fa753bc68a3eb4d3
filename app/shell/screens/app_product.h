#pragma once
// The product editions and the two checks every start and every file preview make.

#include <QString>

#include <optional>

namespace veltro::shell {

enum class AppEdition { enterprise, government, management };

// "AppEdition." followed by the value's name.
[[nodiscard]] QString appEditionText(AppEdition edition);

class AppProduct {
 public:
  static constexpr char16_t kEditionMismatchText[] = u"Application entry and VELTRO_EDITION do not match";

  // Throws std::logic_error with kEditionMismatchText unless the build's edition is one of
  // "enterprise", "government" and "management".
  static void requireEdition();
  // The same check for a given edition name (the build's is BuildConfig::edition()).
  static void requireEdition(const QString &editionName);
  // False without a current context; otherwise whether the two ids are equal.
  [[nodiscard]] static bool acceptsFileContext(const std::optional<QString> &currentContextId,
                                               const std::optional<QString> &expectedContextId);
};

}  // namespace veltro::shell
