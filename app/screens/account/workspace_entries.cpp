#include "screens/account/workspace_entries.h"

#include <vector>

namespace veltro::account {

std::span<const WorkspaceEntry> workspaceEntries() {
  // Keep one entry per line: areas add theirs side by side.
  static const std::vector<WorkspaceEntry> entries{
      {"ai_chat_entry", u"AI 问答", "/ai_chat"},
      {"home-entry-files", u"文件", "files.preview-demo"},
      {"smart_devices_entry", u"智能设备", "devices.smart_workspace"},
      {"home-entry-archive", u"环保档案", "archive.workspace"},
      {"home-entry-operation-records", u"运行记录", "business.operation_records"},
      {"ai_expert_entry", u"澄溪环保AI", "expert.home"},
      {"home-entry-work-session", u"工作会话", "work.session-entry"},
      {"home-entry-eia-review", u"环评智审", "/eia_review"},
  };
  return entries;
}

}  // namespace veltro::account
