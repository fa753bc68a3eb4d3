/*
 * Joins two platform checks; the files are looked for only once the engine is available.
 */
#include "kit/formula_page.h"

#include "webview/web_engine.h"

namespace veltro::kit {

bool formulaPageAvailable() { return platform::webEngineAvailable() && platform::WebFormulaPage::filesPresent(); }

}  // namespace veltro::kit
