#pragma once
// The platform's hidden KaTeX page (webview/web_formula_page.h) for the views: areas reach the web
// engine through the kit only.

#include "webview/web_formula_page.h"

namespace veltro::kit {

using FormulaPage = platform::WebFormulaPage;

// Whether a formula page can start here: the web engine runs and the KaTeX files were built in.
[[nodiscard]] bool formulaPageAvailable();

}  // namespace veltro::kit
