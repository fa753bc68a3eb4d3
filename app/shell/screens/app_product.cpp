/*
 * Names the product edition, stops a build with an unknown edition and compares file contexts. The
 * functions keep no state.
 */
#include "shell/screens/app_product.h"

#include "foundation/config/build_config.h"

#include <stdexcept>

namespace veltro::shell {

QString appEditionText(AppEdition edition) {
  switch (edition) {
    case AppEdition::enterprise: return QStringLiteral("AppEdition.enterprise");
    case AppEdition::government: return QStringLiteral("AppEdition.government");
    case AppEdition::management: return QStringLiteral("AppEdition.management");
  }
  // Reached only by a value outside the enumerators, such as one from a cast; the text is then
  // that of enterprise.
  return QStringLiteral("AppEdition.enterprise");
}

void AppProduct::requireEdition() { requireEdition(BuildConfig::edition()); }

void AppProduct::requireEdition(const QString &editionName) {
  // The comparison is exact: "Enterprise" or a name with a blank around it throws.
  if (editionName == QStringLiteral("enterprise") || editionName == QStringLiteral("government") ||
      editionName == QStringLiteral("management")) {
    return;
  }
  throw std::logic_error(QString::fromUtf16(kEditionMismatchText).toStdString());
}

bool AppProduct::acceptsFileContext(const std::optional<QString> &currentContextId,
                                    const std::optional<QString> &expectedContextId) {
  // Two missing ids are no match: without a current context the answer is false before the
  // expected one is looked at.
  if (!currentContextId) return false;
  return expectedContextId && *currentContextId == *expectedContextId;
}

}  // namespace veltro::shell
