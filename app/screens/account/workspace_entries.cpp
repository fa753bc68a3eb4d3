/*
 * Holds the table of workspace entries and lends it out as a span, in the order the rows are
 * written.
 */
#include "screens/account/workspace_entries.h"

#include <vector>

namespace veltro::account {

// The table is a function-local static: it is built on the first call and lives until the program
// ends, so a returned span stays valid and callers need not copy it. Rows hold bare pointers to
// literals, which live as long; text built at run time would need an owner elsewhere. Route names
// come in two forms, "/ai_chat" and "files.my-files", and are stored exactly as written.
std::span<const WorkspaceEntry> workspaceEntries() {
  // Keep one entry per line: areas add theirs side by side.
  static const std::vector<WorkspaceEntry> entries{
      {"ai_chat_entry", u"AI 问答", "/ai_chat"},
      {"home-entry-work", u"我的工作", "workspace.employee_workbench"},
      {"home-entry-files", u"文件", "files.my-files"},
      {"smart_devices_entry", u"智能设备", "devices.smart_workspace"},
      {"home-entry-archive", u"环保档案", "archive.workspace"},
      {"home-entry-conversations", u"对话", "work.conversations"},
      {"home-entry-operation-records", u"运行记录", "business.operation_records"},
      {"home-entry-business-entry", u"新建业务条目", "business.entry"},
      {"home-entry-monitoring", u"环境检测", "business.monitoring"},
      {"home-entry-record-entry", u"填写记录", "business.record_entry"},
      {"home-entry-runtime", u"设备运行", "business.runtime_board"},
      {"home-entry-cases", u"事项办理", "business.cases"},
      {"home-entry-requests", u"资料申请", "business.requests"},
      {"ai_expert_entry", u"澄溪环保AI", "expert.home"},
      {"home-entry-work-session", u"工作会话", "work.session-entry"},
      {"home-entry-business-materials", u"业务参考资料", "archive.material-picker"},
      {"home-entry-inspection", u"环保迎检", "inspection.workbench"},
      {"home-entry-self-check", u"AI自查", "inspection.self-check"},
      {"home-entry-eia-review", u"环评智审", "/eia_review"},
      {"home-entry-external-authorizations", u"外部授权", "/external_authorization_workspace"},
  };
  return entries;
}

}  // namespace veltro::account
