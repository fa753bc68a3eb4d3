#include "screens/account/workspace_entries.h"

#include <vector>

namespace veltro::account {

std::span<const WorkspaceEntry> workspaceEntries() {
  // Keep one entry per line: areas add theirs side by side.
  static const std::vector<WorkspaceEntry> entries{
      {"home-entry-files", u"文件", "files.preview-demo"},
  };
  return entries;
}

}  // namespace veltro::account
