#include "screens/account/workspace_entries.h"

#include <vector>

namespace veltro::account {

std::span<const WorkspaceEntry> workspaceEntries() {
  // Keep one entry per line: areas add theirs side by side.
  static const std::vector<WorkspaceEntry> entries{
      {"ai_devices_entry", u"岚枢A", "devices.ai_devices"},
  };
  return entries;
}

}  // namespace veltro::account
