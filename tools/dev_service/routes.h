#pragma once
// Route groups of the development service. Each group lives in its own file and registers its
// endpoints and demo data on the service.

#include "dev_service.h"

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace veltro::server {
struct ServerReply;
struct ServerRequest;
}  // namespace veltro::server

namespace veltro::dev {

class DevService;
class DevState;

// The demo organization's name as the account routes keep it (it can be renamed), so that every page
// names the enterprise the user signed in to.
// The archive's business directories ("dimension:<key>" views) and whether a file of that name is in
// one; the overview counts them and the archive search filters by them.
inline const QStringList &demoArchiveViews() {
  static const QStringList views{QStringLiteral("permits"), QStringLiteral("monitoring"), QStringLiteral("permits-license")};
  return views;
}
inline bool demoArchiveViewHolds(const QString &view, const QString &name) {
  if (view == u"permits") return name.contains(u"许可") || name.contains(u"批复") || name.contains(u"环评");
  if (view == u"monitoring") return name.contains(u"监测") || name.contains(u"台账") || name.contains(u"数据");
  if (view == u"permits-license") return name.contains(QStringLiteral("许可证"));
  return true;
}

inline std::string demoEnterpriseName(DevState &state) {
  const nlohmann::ordered_json &units = state.document(QStringLiteral("organizations"));
  if (units.is_object() && units.contains("1001") && units["1001"].value("name", nlohmann::ordered_json()).is_string()) {
    const std::string name = units["1001"]["name"].get<std::string>();
    if (!name.empty()) return name;
  }
  return "青禾环境科技有限公司";
}

void registerAccountRoutes(DevService &service);     // sign-in, user, identity, organizations
void registerArchiveRoutes(DevService &service);     // inspection workbench (archive actions: below)
void registerArtifactRoutes(DevService &service);    // AI artifact workflows (documents, presentations)
void registerDeviceRoutes(DevService &service);      // smart devices: state, nodes, commands, series
void registerChatRoutes(DevService &service);        // AI chat turns, sessions, branches, actions
void registerChatWorkflowRoutes(DevService &service);  // the chat's attachment workflows
void registerChatCandidateRoutes(DevService &service);  // the chat's knowledge-base candidates
void registerEiaReviewRoutes(DevService &service);   // the EIA review report page
// The EIA review actions of "ai_chat_workflows.php", which the chat workflow routes own: the answer,
// or nothing for another action (GET) or another multipart body (POST).
std::optional<server::ServerReply> answerEiaReviewAction(DevService &service, const server::ServerRequest &request,
                                                         const QString &action);
std::optional<server::ServerReply> answerEiaReviewUpload(DevService &service, const server::ServerRequest &request);
// The demo session's question and answer that carry its workflow cards.
nlohmann::ordered_json demoChatWorkflowMessages(const QString &context, const QString &at);
void registerEnterpriseRoutes(DevService &service);  // enterprise configuration
void registerExpertRoutes(DevService &service);      // the environmental expert on the AI host, its candidates
void registerFileRoutes(DevService &service);        // file space, uploads, workflows, devices
void registerUploadHistoryRoutes(DevService &service);  // upload history and its processing, feedback
void registerMonitoringRoutes(DevService &service);  // AI devices, HJ 212, facility dashboard, device map
void registerMemberRoutes(DevService &service);      // member conversations and messages
void registerMemberCallRoutes(DevService &service);  // member calls: relay and demo peers
void registerUpdateRoutes(DevService &service);      // update manifest, installer, release history
void registerWorkRoutes(DevService &service);        // enterprise workflow endpoint and demo workbench
void registerRecordsRoutes(DevService &service);     // operation reports and deliveries, HTML sharing
void registerLayoutRoutes(DevService &service);      // the enterprise site plans and their recognition
// The demo records of the workbench, and the record reads and writes of the workflow endpoint
// ("period_records", "review_period"): the answer, or nothing for another action.
void addDemoRecords(nlohmann::ordered_json &workbench);
std::optional<server::ServerReply> answerPeriodRecords(DevState &state, const QString &action, const nlohmann::ordered_json &fields);
// The record screen's demo templates and objects, and its "save_record". `actor` is the signed-in
// account's workbench actor ("userId", "name"): a new record and a revision are that person's.
void addRecordScreenDemo(nlohmann::ordered_json &workbench);
std::optional<server::ServerReply> answerRecordScreen(DevState &state, const QString &action,
                                                      const nlohmann::ordered_json &body,
                                                      const nlohmann::ordered_json &actor);
// "automatic_source": one of the facilities' automatic records (ids 101 to 108) as a record takes it.
std::optional<nlohmann::ordered_json> automaticRecordSource(const QString &recordId);
void registerWorkSessionRoutes(DevService &service); // the scripted AI work agent under "/ai/work"
// The demo business entries, objects, maintenance templates and monitoring states of the workbench,
// "save_business_entry" (nothing for another action) and the file details of the linked demo files.
void addDemoBusiness(nlohmann::ordered_json &workbench);
std::optional<server::ServerReply> answerBusinessEntry(DevState &state, const QString &action,
                                                       const nlohmann::ordered_json &body, nlohmann::ordered_json &workbench);
std::optional<server::ServerReply> answerBusinessFileDetail(qint64 id);
// The business domain page's demo projects, sources, waste ledger and reminders (the smart
// creation jobs are answerProjects'); the 401 switch of "workbench". Nothing for another action.
void addDemoBusinessPage(nlohmann::ordered_json &workbench);
std::optional<server::ServerReply> answerBusinessPage(DevState &state, const QString &action, const nlohmann::ordered_json &fields);
// The demo devices, outlets and systems of the workbench's assets, and their runtime rows of
// "facility_matrix": the answer, or nothing for another action.
void addDemoRuntimeAssets(nlohmann::ordered_json &workbench);
std::optional<server::ServerReply> answerFacilityMatrix(const QString &action, const QString &startDate,
                                                        const QString &endDate, const QString &limit,
                                                        const QString &offset);
// The demo projects (dated and undated procedure events) and assets of the five types; the project,
// asset and smart creation actions: the answer, or nothing for another action.
void addDemoProjects(nlohmann::ordered_json &workbench);
std::optional<server::ServerReply> answerProjects(DevState &state, const QString &action, const nlohmann::ordered_json &body,
                                                  nlohmann::ordered_json &workbench);
// The demo cases, participants, workflow templates and a record draft; "case_action" (all fifteen
// actions), "create_case", the resource visibility actions and "resource_request": the answer, or
// nothing for another action.
void addDemoCases(nlohmann::ordered_json &workbench);
std::optional<server::ServerReply> answerCases(const QString &action, const nlohmann::ordered_json &body,
                                               nlohmann::ordered_json &workbench);

// The environmental archive's actions of "file_spaces.php", which the file routes own: the answer,
// or nothing for an action that is not the archive's.
std::optional<server::ServerReply> answerArchiveFileSpaceAction(DevState &state, const server::ServerRequest &request,
                                                                const QString &contextId, nlohmann::ordered_json &space);

inline void registerAllRoutes(DevService &service) {
  registerAccountRoutes(service);
  registerArchiveRoutes(service);
  registerArtifactRoutes(service);
  registerDeviceRoutes(service);
  registerChatRoutes(service);
  registerChatWorkflowRoutes(service);
  registerChatCandidateRoutes(service);
  registerEiaReviewRoutes(service);
  registerEnterpriseRoutes(service);
  registerExpertRoutes(service);
  registerFileRoutes(service);
  registerUploadHistoryRoutes(service);  // after the file routes: replaces their history
  registerMonitoringRoutes(service);
  registerMemberRoutes(service);
  registerMemberCallRoutes(service);
  registerUpdateRoutes(service);
  registerWorkRoutes(service);
  registerRecordsRoutes(service);
  registerLayoutRoutes(service);
  registerWorkSessionRoutes(service);
}

}  // namespace veltro::dev
