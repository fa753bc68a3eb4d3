#pragma once
// Every tooltip of the application shows its text as it is. Qt renders a tooltip that merely looks
// like markup as rich text, and tooltips carry names from outside (a file, a member, an
// organization: "<img src=\"file:///…\">" would draw a picture read from the disk). The one tooltip
// label Qt makes is switched to plain text before it is first shown, so widget tooltips, the ones
// of list models and delegates and those shown through QToolTip::showText all stay text.

namespace veltro::kit {

// Installs the application-wide watcher once (applyTheme does).
void installPlainToolTips();

}  // namespace veltro::kit
