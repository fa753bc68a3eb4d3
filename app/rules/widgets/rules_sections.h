#pragma once
// Puts this area's panels and dialogs into the configuration page's registry of section makers.
// The composition root calls it once at start.

namespace veltro::rules {

void registerRulesSections();

}  // namespace veltro::rules
