/*
 * Keeps one set of section makers in a function-local static, empty at first; the setter replaces
 * it whole, the getter returns a reference.
 */
#include "members/widgets/configuration_section_makers.h"

namespace veltro::members {

namespace {

ConfigurationSectionMakers &registered() {
  static ConfigurationSectionMakers makers;
  return makers;
}

}  // namespace

const ConfigurationSectionMakers &configurationSectionMakers() { return registered(); }

void setConfigurationSectionMakers(ConfigurationSectionMakers makers) { registered() = std::move(makers); }

}  // namespace veltro::members
