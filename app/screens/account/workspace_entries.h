#pragma once
// The screens the enterprise workspace placeholder offers until the workspace shell takes them over:
// one line per screen in workspace_entries.cpp. An entry shows only when its route is registered
// with the context, so an area that is not built into this program leaves no dead button.
//
// The screen is opened with routes' arguments as a QVariantMap: "token", "contextId",
// "workspaceId" and "workspaceName" of the workspace shown.

#include <span>

namespace veltro::account {

struct WorkspaceEntry {
  const char *key;         // objectName of the button
  const char16_t *label;   // its Chinese text
  const char *route;       // the name the screen is registered under (AppContext::registerScreen)
};

[[nodiscard]] std::span<const WorkspaceEntry> workspaceEntries();

}  // namespace veltro::account
