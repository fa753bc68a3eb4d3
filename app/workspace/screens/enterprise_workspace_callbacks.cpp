// The workspace's callbacks for materials, uploads, evidence capture, templates and the
// self-check. Each one is tied to the identity the workspace was made for: after a switch it opens
// nothing and answers nothing (or fails where its caller must know).
#include "workspace/screens/enterprise_workspace.h"

#include "app_context.h"
#include "foundation/activity/activity_registry.h"
#include "foundation/async/guarded.h"
#include "foundation/net/http_client.h"
#include "account/models/user_info.h"
#include "files/models/picked_file.h"
#include "account/providers/auth_provider.h"
#include "archive/screens/archive_material_picker_entry.h"
#include "business/screens/business_entry_pages.h"
#include "files/screens/files_routes.h"
#include "files/screens/managed_file_actions.h"
#include "inspection/screens/inspection_entries.h"
#include "projects/screens/field_capture_screen.h"
#include "workspace/screens/workspace_log.h"
#include "files/services/file_metadata_cache.h"
#include "files/services/file_service.h"
#include "files/services/files_api.h"
#include "devices/screens/smart_device_detail.h"
#include "devices/services/smart_device_service.h"
#include "work/services/ai_facility_automatic_records_repository.h"
#include "business/widgets/enterprise_device_runtime_detail.h"
#include "business/widgets/enterprise_runtime_board.h"
#include "work/services/enterprise_work_service.h"
#include "business/widgets/business_detail_surface.h"
#include "business/widgets/enterprise_resource_visibility.h"
#include "business/widgets/work_business_automatic_records.h"
#include "kit/snack_bar.h"
#include "business/models/enterprise_business_page_rows.h"
#include "records/models/enterprise_business_rows.h"
#include "business/screens/enterprise_case_create_screen.h"
#include "business/screens/enterprise_case_screen.h"
#include "kit/bottom_sheet.h"
#include "kit/button.h"
#include "business/screens/enterprise_record_screen.h"
#include "work/services/enterprise_work_exception.h"
#include "kit/file_dialogs.h"
#include "kit/tokens.h"

#include <QFileDialog>
#include <QLabel>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <QFileInfo>
#include <QUuid>

namespace veltro::workspace {

namespace {

// These texts are UTF-16 arrays turned into QString at the point of use. Some go straight to the
// snack bar through notify; others travel as the what() of a runtime_error to a caller that has to
// know why it got no answer.
constexpr char16_t kIdentityChanged[] = u"工作身份已切换";
constexpr char16_t kIdentityChangedDuringUpload[] = u"工作身份已切换，原件仍保留在原身份";
constexpr char16_t kNoStoredFile[] = u"上传未返回原件";
constexpr char16_t kMaterialUnavailable[] = u"原件暂时无法打开，请刷新资料后重试";
constexpr char16_t kRecordGone[] = u"原记录已不在当前可查看范围，请刷新核查结果";
constexpr char16_t kEntryGone[] = u"原条目已不在当前可查看范围，请返回刷新核查结果";
constexpr char16_t kReferenceUnavailable[] = u"相关资料暂时无法打开，请重试";
constexpr char16_t kArrangeFailed[] = u"未能准备处理事项，请重试";
constexpr char16_t kObjectUnavailable[] = u"此对象的业务档案暂不可访问，请核对岗位权限与关联关系";

// The RFC 4122 URL namespace: a repeated upload of one medium carries the same request id.
const QUuid kUrlNamespace(QStringLiteral("6ba7b811-9dad-11d1-80b4-00c04fd430c8"));

// Ids arrive as text or as integers, so both are brought to text before they are compared: 42 and
// "42" both give "42". A null pointer, a fraction, a boolean, an array or an object gives the
// empty string.
QString idText(const Json *value) {
  if (!value) return {};
  if (value->is_string()) return QString::fromStdString(value->get<std::string>());
  if (value->is_number_integer()) return QString::number(value->get<qint64>());
  if (value->is_number_unsigned()) return QString::number(value->get<quint64>());
  return {};
}

// The first present of the keys, as text.
QString firstPresentText(const Json &map, std::initializer_list<const char *> keys) {
  // The first key that is there and not null decides, even when its text comes out empty. With the
  // keys objectId and id, {"objectId": "", "id": 5} gives the empty string and not "5", while
  // {"objectId": null, "id": 5} gives "5".
  for (const char *key : keys) {
    const auto found = map.find(key);
    if (found != map.end() && !found->is_null()) return idText(&*found);
  }
  return {};
}

// A missing key or a value that is not an array gives an empty list, and elements that are not
// objects are dropped, so callers can look up fields in each row without testing its type.
QList<Json> mapRows(const Json &map, const char *key) {
  QList<Json> rows;
  const auto found = map.find(key);
  if (found == map.end() || !found->is_array()) return rows;
  for (const Json &row : *found) {
    if (row.is_object()) rows << row;
  }
  return rows;
}

// Stricter than idText: a number is not turned into text here but gives the empty string, the same
// as a missing key. Use it for names, kinds and states, and firstPresentText for ids.
QString stringAt(const Json &map, const char *key) {
  const auto found = map.find(key);
  return found != map.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
}

}  // namespace

// A version 5 UUID is computed from the namespace and the name alone, so one mediumId gives the
// same result on each call and across restarts. The prefix is part of the hashed name: changing it
// would give a medium that was already sent a different request id.
QString enterpriseArchiveUploadRequestId(const QString &mediumId) {
  return QUuid::createUuidV5(kUrlNamespace, (QStringLiteral("enterprise-archive:") + mediumId).toUtf8()).toString(QUuid::WithoutBraces);
}

// A manager is granted everything without looking at the workbench. For others some responsibility
// row must name the business and list the permission. Several rows may name the same business, so
// a row without the permission does not end the search.
bool EnterpriseWorkspace::_can(const QString &business, const QString &permission) const {
  if (_manager()) return true;
  if (!m_workbench) return false;
  // Reading the rows may throw on data of an unexpected shape; that is swallowed and ends in
  // false, so unreadable responsibilities grant nothing.
  try {
    for (const Json &row : m_workbench->responsibilities()) {
      if (stringAt(row, "business") != business) continue;
      const auto permissions = row.find("permissions");
      if (permissions == row.end() || !permissions->is_array()) continue;
      for (const Json &granted : *permissions) {
        if (granted.is_string() && QString::fromStdString(granted.get<std::string>()) == permission) return true;
      }
    }
  } catch (const std::exception &) {
  }
  return false;
}

// Looks for a request on this resource that is still in the state "pending". The id goes through
// idText, so a row holding the number 42 matches the resourceId "42". No workbench, or rows that
// cannot be read, count as no pending request.
bool EnterpriseWorkspace::_hideRequestPending(const QString &resourceKind, const QString &resourceId) const {
  if (!m_workbench) return false;
  try {
    for (const Json &row : m_workbench->resourceRequests()) {
      if (!row.is_object()) continue;
      const auto id = row.find("resourceId");
      if (stringAt(row, "resourceKind") == resourceKind && id != row.end() && idText(&*id) == resourceId &&
          stringAt(row, "state") == u"pending") {
        return true;
      }
    }
  } catch (const std::exception &) {
  }
  return false;
}

// The repository is made on first use with the token of this workspace's identity and then kept in
// m_automatic, so later calls share the one instance.
std::shared_ptr<work::AiFacilityAutomaticRecordsRepository> EnterpriseWorkspace::_automatic() {
  if (!m_automatic) {
    m_automatic = std::make_shared<work::AiFacilityAutomaticRecordsRepository>(m_context.apiClient(m_identity.token));
  }
  return m_automatic;
}

// Messages are dropped once the identity has changed or the host widget is gone. Callers can
// therefore report a failure after an await without repeating the identity test; they only have to
// make sure that the workspace itself still exists.
void EnterpriseWorkspace::notify(const QString &text) {
  if (_current() && m_host) kit::showSnackBar(m_host, text);
}

// Reads the file's detail by its id and opens the preview on that, not on the material passed in,
// which only supplies the id and a title. Exceptions stay inside: they are logged and become one
// general message, so callers may run this detached.
QCoro::Task<> EnterpriseWorkspace::_material(archive::ArchiveMaterial material) {
  if (!_current() || !m_auth) co_return;
  QPointer<EnterpriseWorkspace> self(this);
  bool failed = false;
  try {
    net::RequestScope scope;
    const files::FileListItem detail =
        co_await files::FileService(*m_auth, scope).getFileDetail(material.fileId, m_identity.contextId);
    // The workspace can be destroyed or its identity switched while the detail is being read. self
    // must be tested before any member is touched again, and a switch ends the call without a
    // message.
    if (!self || !self->_current()) co_return;
    files::ManagedFileActions::PreviewOptions options;
    // The control for hiding a resource is added to the preview only from contract version 3 on;
    // with an older workbench, or none, the options keep their defaults.
    if (m_workbench && m_workbench->contractVersion() > 2) {
      business::EnterpriseResourceVisibilityLoader::Input input;
      input.service = &_service();
      input.resourceKind = QStringLiteral("files");
      input.resourceId = QString::number(material.fileId);
      input.title = material.displayName;
      input.isCurrent = currentTest();
      input.onChanged = [self]() -> QCoro::Task<> {
        if (self) co_await self->_refreshResourceWork();
      };
      input.canConfirm = _can("canConfirmResourceHide");
      input.compact = true;
      const QString id = input.resourceId;
      // The pending state is looked up in the workbench each time it is asked for and not fixed
      // when the preview opens. The closure holds a guarded pointer and a copy of the id, and
      // answers false once the workspace is gone.
      input.hidePending = [self, id] { return self && self->_hideRequestPending(QStringLiteral("files"), id); };
      options.contextActions = [input](QWidget *parent) -> QList<QWidget *> {
        return {new business::EnterpriseResourceVisibilityLoader(input, parent)};
      };
    }
    // Over the detail surface when one is open, so the preview is not hidden beneath it.
    co_await files::ManagedFileActions::openPreview(m_context, business::businessSurfaceTop(m_host), detail,
                                                    m_identity.contextId, m_identity.token, std::move(options));
  } catch (const std::exception &error) {
    qCInfo(lcWorkspace) << "material not opened:" << error.what();
    failed = true;
  }
  if (failed && self) self->notify(QString::fromUtf16(kMaterialUnavailable));
}

QCoro::Task<archive::ArchiveMaterial> EnterpriseWorkspace::_materialMetadata(qint64 fileId) {
  // After a switch the sign-in would read another context's files with the new credentials.
  if (!_current()) throw std::runtime_error(QString::fromUtf16(kIdentityChanged).toStdString());
  // Nothing of the workspace is used after this await, so no guarded pointer is needed here;
  // callers that go on with the result make their own identity test.
  co_return co_await archive::readArchiveMaterial(m_auth, m_identity.contextId, fileId);
}

// The variant for callers that can do without an answer: a changed identity and a cache miss both
// give no value. Other exceptions still reach the caller, so a real read failure is not mistaken
// for a file that is merely not cached.
QCoro::Task<std::optional<archive::ArchiveMaterial>> EnterpriseWorkspace::_materialSnapshot(qint64 fileId) {
  if (!_current()) co_return std::nullopt;
  try {
    co_return co_await archive::readArchiveMaterial(m_auth, m_identity.contextId, fileId, true);
  } catch (const files::FileMetadataCacheMiss &) {
    co_return std::nullopt;
  }
}

QCoro::Task<std::optional<QList<archive::ArchiveMaterial>>> EnterpriseWorkspace::_pickMaterials(QString title) {
  if (!_current()) co_return std::nullopt;
  QPointer<EnterpriseWorkspace> self(this);
  std::optional<QList<archive::ArchiveMaterial>> chosen =
      co_await archive::pickBusinessMaterials(&m_context, business::businessSurfaceTop(m_host), std::move(title));
  // The choice was made under the identity that opened the picker, so it is discarded if that
  // identity is no longer the current one. Otherwise the picker's answer is passed on unchanged,
  // which keeps an empty list distinct from no value.
  if (!self || !self->_current()) co_return std::nullopt;
  co_return chosen;
}

QCoro::Task<> EnterpriseWorkspace::_upload() {
  if (!_current()) co_return;
  co_await m_context.openScreen(QString::fromUtf16(files::routes::kIntelligentUpload), business::businessSurfaceTop(m_host));
}

QCoro::Task<std::optional<archive::ArchiveMaterial>> EnterpriseWorkspace::_uploadSpecialAttachment() {
  QPointer<EnterpriseWorkspace> self(this);
  // The whole run is one file operation, so an update or an identity change waits for it.
  co_return co_await m_context.activity().fileOperation<std::optional<archive::ArchiveMaterial>>(
      [self]() -> QCoro::Task<std::optional<archive::ArchiveMaterial>> {
        // The tests stand inside the operation's body, so they judge the state at the moment the
        // body runs and not the moment the operation was requested.
        if (!self || !self->_current() || !self->_canUpload()) co_return std::nullopt;
        std::optional<QString> path;
        // When m_chooseFile is set it takes the place of the file dialog and its answer goes
        // through the same checks below.
        if (self->m_chooseFile) {
          path = co_await self->m_chooseFile();
        } else {
          // Only the path: the bytes are read while they are sent.
          const QString chosen = (co_await kit::chooseFiles(self ? self->m_host.data() : nullptr,
                                                            {.title = QStringLiteral("选择附件"),
                                                             .purpose = QStringLiteral("workspace-attachment")}))
                                     .value(0);
          if (!chosen.isEmpty()) path = chosen;
        }
        // Covers a cancelled choice, an empty path, and a workspace that went away or changed
        // identity while the dialog was open. In each case nothing has been sent yet, so ending
        // without a value is enough.
        if (!path || path->isEmpty() || !self || !self->_current() || !self->m_auth) co_return std::nullopt;
        files::FilesApi::UploadFields fields;
        files::FilesApi::setUploadField(fields, QStringLiteral("storage_space"), QStringLiteral("environmental_archive"));
        // A random id, so choosing the same file twice makes two separate requests. This differs
        // from _uploadCapturedMedium, where the id is derived from the medium and a retry repeats
        // it.
        files::FilesApi::setUploadField(fields, QStringLiteral("upload_request_id"),
                                        QUuid::createUuid().toString(QUuid::WithoutBraces));
        net::RequestScope scope;
        const files::FileListItem stored = co_await files::FileService(*self->m_auth, scope)
                                               .uploadFile(files::PickedFile::fromPath(*path), self->m_identity.contextId, fields);
        // The file stays in the archive it went to; the page must not take it as this identity's.
        if (!self || !self->_current()) throw std::runtime_error(QString::fromUtf16(kIdentityChangedDuringUpload).toStdString());
        // A reply without an id, or with one below 1, is treated as a failed upload, so the caller
        // does not receive a material that points at no file.
        if (!stored.id || *stored.id < 1) throw std::runtime_error(QString::fromUtf16(kNoStoredFile).toStdString());
        archive::ArchiveMaterial material;
        material.fileId = *stored.id;
        // The stored name wins; the local file name fills in when the reply has none, so the
        // attachment still has something to show. A missing size becomes 0 and a missing status
        // the empty string, from which the processing state is then derived.
        material.displayName = stored.name.isEmpty() ? QFileInfo(*path).fileName() : stored.name;
        material.originalName = stored.originalName;
        material.size = stored.size.value_or(0);
        material.rawStatus = stored.processingStatus.value_or(QString());
        material.processingState = archive::archiveProcessingStateOf(material.rawStatus);
        co_return material;
      });
}

// Sends one captured medium and answers with an object of two fields, fileId and name. Failures
// are thrown and not returned, because the capture screen must be able to tell that the medium was
// not stored.
QCoro::Task<Json> EnterpriseWorkspace::_uploadCapturedMedium(QString mediumId, files::PickedFile file) {
  if (!_current()) throw std::runtime_error(QString::fromUtf16(kIdentityChanged).toStdString());
  QPointer<EnterpriseWorkspace> self(this);
  files::FilesApi::UploadFields fields;
  files::FilesApi::setUploadField(fields, QStringLiteral("storage_space"), QStringLiteral("environmental_archive"));
  files::FilesApi::setUploadField(fields, QStringLiteral("upload_request_id"), enterpriseArchiveUploadRequestId(mediumId));
  net::RequestScope scope;
  // The name has to be copied now, since the file is moved into the upload below and must not be
  // read afterwards.
  const QString localName = file.name;
  const Json reply = co_await files::FilesApi(m_context.apiClient(m_identity.token), scope)
                         .uploadFile(QStringLiteral("_archive_originals"), std::move(file), m_identity.contextId, fields);
  // At this point the upload has been answered, so the text says that the original stays with the
  // former identity. Returning the id instead would let the current page take up a file that
  // belongs to another one.
  if (!self || !self->_current()) throw std::runtime_error(QString::fromUtf16(kIdentityChangedDuringUpload).toStdString());
  const auto stored = reply.find("newFile");
  if (stored == reply.end() || !stored->is_object()) throw std::runtime_error(QString::fromUtf16(kNoStoredFile).toStdString());
  Json answer = Json::object();
  // An id that is missing from the reply is passed on as null and not rejected here. For the name
  // the order is TrueFileName, then name, then the local name taken before the move.
  answer["fileId"] = stored->contains("id") ? (*stored)["id"] : Json();
  QString name = stringAt(*stored, "TrueFileName");
  if (name.isEmpty()) name = stringAt(*stored, "name");
  if (name.isEmpty()) name = localName;
  answer["name"] = name.toStdString();
  co_return answer;
}

// Builds the inputs for the capture screen and copies its result into the type the case and record
// screens use. No value means the capture gave no result or the identity changed meanwhile.
QCoro::Task<std::optional<records::EnterpriseCaseCapture>> EnterpriseWorkspace::_captureEvidence(
    records::EnterpriseCaseCaptureRequest request) {
  if (!_current() || !m_auth) co_return std::nullopt;
  QPointer<EnterpriseWorkspace> self(this);
  projects::EnterpriseCaptureInputs inputs;
  const std::optional<account::UserInfo> &user = m_auth->userInfo();
  // User, context and workspace together form the scope: user 7 in context c1 and workspace w2
  // gives "7:c1:w2". Without user information the first part is 0.
  inputs.scope = QString::number(user ? user->userId() : 0) + u':' + m_identity.contextId + u':' + m_identity.workspaceId;
  inputs.draftKey = request.draftKey;
  inputs.initialText = request.initialText;
  inputs.isCurrent = currentTest();
  inputs.auth = m_auth.data();
  inputs.registry = &m_context.activity();
  // This is an ordinary function that returns a task, not a coroutine, so the exception for a
  // vanished workspace is thrown at the call itself and not at the await. The id and the file are
  // copied into the parameters of the upload coroutine.
  inputs.upload = [self](projects::FieldCapturedMedia item) -> QCoro::Task<Json> {
    if (!self) throw std::runtime_error(QString::fromUtf16(kIdentityChanged).toStdString());
    return self->_uploadCapturedMedium(item.id, item.file);
  };
  inputs.transcribe = [self, request](qint64 fileId, bool refresh, bool retry) -> QCoro::Task<Json> {
    if (!self || !self->_current()) throw std::runtime_error(QString::fromUtf16(kIdentityChanged).toStdString());
    work::EnterpriseWorkService &service = self->_service();
    // A refresh only asks for the state of a transcription and leaves retry unused. Without
    // refresh the transcription is requested, and retry is handed on to the service.
    if (refresh) {
      return service.recordingTranscriptionStatus(request.caseId, request.domain, fileId, request.objectId,
                                                  request.objectType);
    }
    return service.transcribeRecording(request.caseId, request.domain, fileId, request.objectId, request.objectType, retry);
  };
  const std::optional<records::EnterpriseCaptureResult> result =
      co_await projects::captureEvidence(business::businessSurfaceTop(m_host), std::move(inputs));
  if (!result || !self || !self->_current()) co_return std::nullopt;
  records::EnterpriseCaseCapture capture;
  capture.text = result->text;
  capture.files = result->files;
  capture.confirmSaved = result->confirmSaved;
  co_return capture;
}

QCoro::Task<std::optional<qint64>> EnterpriseWorkspace::_pickAutomatic() {
  if (!_current()) co_return std::nullopt;
  business::WorkBusinessAutomaticRecordsInput input;
  input.repository = _automatic();
  input.contextId = m_identity.contextId;
  input.isCurrent = currentTest();
  input.account = m_auth.data();
  QPointer<EnterpriseWorkspace> self(this);
  const std::optional<qint64> chosen = co_await business::pickAutomaticRecord(business::businessSurfaceTop(m_host), std::move(input));
  if (!self || !self->_current()) co_return std::nullopt;
  co_return chosen;
}

// Gives a null widget when no layout view has been supplied, so callers must be ready for that.
// The feed is handed over to the request and not kept by the workspace.
QWidget *EnterpriseWorkspace::_layout(QWidget *parent, bool readOnly, std::shared_ptr<business::FacilityRowsFeed> feed) {
  if (!m_views.layout) return nullptr;
  WorkspaceViewRequest request;
  request.section = QStringLiteral("layout");
  request.readOnly = readOnly;
  request.facilityFeed = std::move(feed);
  return m_views.layout(parent, *this, request);
}

QWidget *EnterpriseWorkspace::_selfCheck(QWidget *parent) {
  inspection::InspectionWorkbenchHooks hooks;
  hooks.isCurrent = currentTest();
  // The manager role is read once, when the page is built, whereas isCurrent is a test that the
  // page can repeat.
  hooks.canManage = _manager();
  QPointer<EnterpriseWorkspace> self(this);
  hooks.openPermitCheck = [self] {
    if (self) async::runDetached(lcWorkspace, self->_permitCheck(true));
  };
  hooks.openMaterial = [self](const archive::ArchiveMaterial &material) {
    if (self) async::runDetached(lcWorkspace, self->_material(material));
  };
  // Either upload is set or noUpload is true, never both, so the page can tell a deliberate
  // absence from a hook that was left out. The right to upload is judged when the page is built.
  if (_canUpload()) {
    hooks.upload = [self]() -> QCoro::Task<> {
      if (self) co_await self->_upload();
    };
  } else {
    hooks.noUpload = true;
  }
  fillInspectionOpeners(hooks);
  return inspection::makeInspectionWorkbenchPage(&m_context, true, false, std::move(hooks), parent);
}

// Fills only the hooks that lead from an inspection to other pages and leaves the rest to the
// caller, as _selfCheck does. readOnly is copied into the two openers and so carries over to the
// pages they open; maintain does not use it.
void EnterpriseWorkspace::fillInspectionOpeners(inspection::InspectionWorkbenchHooks &hooks, bool readOnly) {
  QPointer<EnterpriseWorkspace> self(this);
  hooks.openReference = [self, readOnly](const Json &reference) {
    if (self) async::runDetached(lcWorkspace, self->_openReference(reference, readOnly));
  };
  hooks.openLayoutObject = [self, readOnly](const Json &object) {
    // Passing no runtime items makes _openLayoutObject take them from the object's own
    // "runtimeItems" field.
    if (self) async::runDetached(lcWorkspace, self->_openLayoutObject(object, std::nullopt, readOnly));
  };
  // "在日常管理中维护": the domain's business page; the node reloads once it closed.
  hooks.maintain = [self](QString domain) {
    // The section holding this closure may go while the page is open: the coroutine keeps copies.
    return [](QPointer<EnterpriseWorkspace> self, QString domain) -> QCoro::Task<> {
      // The workspace may have gone or switched since the hook was made, so both are tested before
      // the title and the request are built. The factory below tests self once more, because it
      // runs later.
      if (!self || !self->_current()) co_return;
      WorkspaceViewRequest request;
      request.section = domain;
      const QString title = business::businessDomainLabel(domain);
      (void)co_await self->_open([self, title, request]() -> QWidget * {
        return self ? titledPage(QStringLiteral("workspace-maintain-page"), title, self->_business(nullptr, request)) : nullptr;
      });
    }(self, std::move(domain));
  };
  // Asked anew for each domain, so the answer follows the workbench held at that moment. Once the
  // workspace is gone the answer is no.
  hooks.canMaintain = [self](const QString &domain) { return self && self->_can(domain, QStringLiteral("fill")); };
  hooks.results = [self]() -> work::GovernmentWorkspaceService * { return self ? self->_results() : nullptr; };
  if (m_workbench) hooks.assets = m_workbench->assets();
  hooks.workService = &_service();
}

// Resolves a layout object in one of two ways: to an asset in the workbench, shown with its
// runtime items and records, or to a device read from the device service. Exceptions from either
// way are logged and end in the same message.
QCoro::Task<> EnterpriseWorkspace::_openLayoutObject(Json object, std::optional<QList<Json>> runtimeItems, bool readOnly) {
  if (!_current()) co_return;
  QPointer<EnterpriseWorkspace> self(this);
  const QString assetKey = firstPresentText(object, {"enterpriseAssetId", "asset_id", "objectId"});
  bool numeric = false;
  // Text that is empty or not a number becomes 0, and the test for values above 0 then rejects it.
  // "12" gives 12, while "A12" gives 0 and does not count as a facility.
  const qint64 facility = firstPresentText(object, {"facility_id"}).toLongLong(&numeric);
  const qint64 facilityNumber = numeric ? facility : 0;
  const QString deviceId = firstPresentText(object, {"device_id"});
  bool failed = false;
  try {
    // The asset goes first: an object with both an asset key and a device_id is opened as an
    // asset. If that asset is not in the workbench the call fails and does not fall back to the
    // device.
    if (!assetKey.isEmpty() || facilityNumber > 0) {
      std::optional<Json> asset;
      const QList<Json> assets = m_workbench ? m_workbench->assets() : QList<Json>{};
      for (const Json &row : assets) {
        // An asset key is compared with the row's id; only without one is the facility number
        // used. For facility_id 12, a row whose legacyFacilityId is 12 or "12" matches, because
        // both sides are compared as text.
        const bool match = !assetKey.isEmpty() ? firstPresentText(row, {"id"}) == assetKey
                                               : firstPresentText(row, {"legacyFacilityId"}) == QString::number(facilityNumber);
        if (match) {
          asset = row;
          break;
        }
      }
      if (!asset) throw std::runtime_error("no matching asset");
      const QString assetId = firstPresentText(*asset, {"id"});
      // A list passed by the caller wins even when it is empty; only no value at all leads to the
      // object's own items.
      const QList<Json> given = runtimeItems ? *runtimeItems : mapRows(object, "runtimeItems");
      QList<Json> items;
      const bool outlet = stringAt(*asset, "type") == u"outlet";
      for (const Json &item : business::enterpriseAssetRuntimeItems(assets, given)) {
        bool belongs = false;
        // An outlet is not the object of a runtime item but is listed inside it, so its items are
        // found through their "outlets" rows. For other assets the item's objectId must equal the
        // asset's id.
        if (outlet) {
          for (const Json &row : mapRows(item, "outlets")) belongs = belongs || firstPresentText(row, {"id"}) == assetId;
        } else {
          belongs = firstPresentText(item, {"objectId"}) == assetId;
        }
        if (belongs) items << item;
      }
      // The object is the base and the asset's fields are laid over it, so the workbench wins
      // where both have a key. {"name": "A", "device_id": 3} with the asset {"id": 9, "name": "B"}
      // gives name B, id 9 and device_id 3.
      Json row = object.is_object() ? object : Json::object();
      for (auto it = asset->begin(); it != asset->end(); ++it) row[it.key()] = it.value();
      row["id"] = (*asset)["id"];
      business::DeviceRuntimeDetailInput input;
      input.object = row;
      input.runtimeItems = items;
      input.records = m_workbench ? m_workbench->recordsForBrowsing() : QList<Json>{};
      input.clock = &m_context.clock();
      input.loadHistory = [self](QDateTime from, QDateTime to) -> QCoro::Task<QList<Json>> {
        if (!self) throw std::runtime_error(QString::fromUtf16(kIdentityChanged).toStdString());
        return self->_service().loadAssetHistory(std::move(from), std::move(to));
      };
      input.openRecord = [self, readOnly](const Json &record) {
        // Without a view for operating records there is nothing to open, so the click is ignored.
        // The view is tested here because the factory further down calls it without testing again.
        if (!self || !self->_current() || !self->m_views.operatingRecord) return;
        WorkspaceViewRequest request;
        request.section = QStringLiteral("operations");
        request.recordId = idText(record.is_object() && record.contains("id") ? &record["id"] : nullptr);
        request.readOnly = readOnly;
        // The opener does not wait for the page.
        async::runDetached(lcWorkspace, [](QPointer<EnterpriseWorkspace> self, WorkspaceViewRequest request) -> QCoro::Task<> {
          if (!self) co_return;
          (void)co_await self->_open([self, request]() -> QWidget * {
            return self ? self->m_views.operatingRecord(nullptr, *self, request) : nullptr;
          });
        }(self, std::move(request)));
      };
      input.loadMaterials = [self](QList<qint64> fileIds) -> QCoro::Task<QList<archive::ArchiveMaterial>> {
        return [](QPointer<EnterpriseWorkspace> self, QList<qint64> fileIds) -> QCoro::Task<QList<archive::ArchiveMaterial>> {
          // A QCoro task starts running when it is called, so the reads overlap and do not wait
          // for one another. They are awaited in the order of fileIds, which keeps the materials
          // in that order; one failed read fails the whole list.
          std::vector<QCoro::Task<archive::ArchiveMaterial>> reads;
          for (qint64 id : fileIds) {
            if (!self) throw std::runtime_error(QString::fromUtf16(kIdentityChanged).toStdString());
            reads.push_back(self->_materialMetadata(id));
          }
          QList<archive::ArchiveMaterial> materials;
          for (auto &read : reads) materials << co_await std::move(read);
          co_return materials;
        }(self, std::move(fileIds));
      };
      input.openMaterial = [self](const archive::ArchiveMaterial &material) {
        if (self) async::runDetached(lcWorkspace, self->_material(material));
      };
      (void)co_await _open([input]() -> QWidget * { return new business::EnterpriseDeviceRuntimeDetail(input); });
      co_return;
    }
    // An object that names neither an asset, a facility nor a device has nothing to show, and the
    // call ends without a message.
    if (deviceId.isEmpty()) co_return;
    // The device service lives as long as its page.
    auto service = std::make_shared<devices::SmartDeviceService>(m_identity.contextId, m_identity.token, m_context.clock());
    // It does not outlive the workspace either, whose clock and identity it uses: a read still under
    // way when the workspace goes is cancelled rather than finished against them.
    const std::weak_ptr<devices::SmartDeviceService> weakService = service;
    // The connection holds the service only weakly, so it does not extend its life. If the service
    // is already gone when the workspace is destroyed, lock gives null and nothing happens.
    const QMetaObject::Connection stopWithWorkspace = connect(this, &QObject::destroyed, [weakService] {
      if (const auto alive = weakService.lock()) alive->dispose();
    });
    // Runs on each way out of this scope, exceptions included, so that repeated openings do not
    // pile up connections on the workspace. When the workspace itself is gone, Qt has already
    // removed the connection.
    const auto keepOnlyWhileOpen = qScopeGuard([self, stopWithWorkspace] {
      if (self) QObject::disconnect(stopWithWorkspace);
    });
    std::optional<devices::SmartDevice> device;
    try {
      device = co_await service->device(deviceId);
    } catch (...) {
      // Disposed here because the exception skips the dispose calls further down; it is then
      // thrown on so that the outer handler can log it and tell the user.
      service->dispose();
      throw;
    }
    if (!self || !self->_current()) {
      service->dispose();
      co_return;
    }
    const std::function<bool()> isCurrent = self->currentTest();
    (void)co_await self->_open([service, device, isCurrent]() -> QWidget * {
      // The detail gets a bare pointer. The service stays alive because this coroutine and the
      // factory closure both own it, and it is disposed only after _open has returned.
      auto *detail = new devices::SmartDeviceDetail(*device, service.get(), QStringLiteral("返回平面图"), false, isCurrent);
      return titledPage(QStringLiteral("workspace-smart-device-page"), device->name, detail);
    });
    service->dispose();
  } catch (const std::exception &error) {
    qCInfo(lcWorkspace) << "layout object not opened:" << error.what();
    failed = true;
  }
  if (failed && self) self->notify(QString::fromUtf16(kObjectUnavailable));
}

QCoro::Task<> EnterpriseWorkspace::_openSelfCheck() {
  QPointer<EnterpriseWorkspace> self(this);
  (void)co_await _openAt(QStringLiteral("self-check"), [self]() -> QWidget * {
    if (!self) return nullptr;
    return titledPage(QStringLiteral("workspace-self-check-page"), QStringLiteral("AI自查"), self->_selfCheck(nullptr));
  });
}

// Turns the chosen materials into the rows record screens work with, each reduced to fileId and
// name. A cancelled choice stays no value, while an empty choice becomes an empty list.
QCoro::Task<std::optional<QList<Json>>> EnterpriseWorkspace::_pickRecordMaterials() {
  const std::optional<QList<archive::ArchiveMaterial>> chosen = co_await _pickMaterials();
  if (!chosen) co_return std::nullopt;
  QList<Json> rows;
  for (const archive::ArchiveMaterial &material : *chosen) {
    rows << Json{{"fileId", material.fileId}, {"name", material.displayName.toStdString()}};
  }
  co_return rows;
}

QCoro::Task<> EnterpriseWorkspace::_openRecordMaterial(Json row) {
  co_await _material(archive::ArchiveMaterial::fromJson(row));
}

// Finds a workbench, then branches on the reference's kind: a case and a record get their own
// screens, an asset goes to _openLayoutObject, and a project or business entry opens a business
// page. Failures are collected in one text and reported at the end.
QCoro::Task<> EnterpriseWorkspace::_openReference(Json reference, bool readOnly,
                                                  std::optional<work::EnterpriseWorkbench> given) {
  QPointer<EnterpriseWorkspace> self(this);
  std::optional<QString> failure;
  try {
    std::optional<work::EnterpriseWorkbench> bench = std::move(given);
    // The workbench passed in is preferred, then the cached one, and only when both are missing is
    // one loaded. After an identity change neither is fetched, and the call ends below without a
    // message.
    if (!bench && _current()) bench = _service().cachedWorkbench();
    if (!bench && _current()) bench = co_await _service().loadWorkbench();
    if (!self || !self->_current() || !bench) co_return;
    const QString kind = stringAt(reference, "kind");
    const QString id = firstPresentText(reference, {"id"});
    // The reference is kept as JSON text together with readOnly and goes to _openHeld along with
    // the case, record and business pages opened here.
    const QVariantMap held{{QStringLiteral("reference"), QString::fromStdString(reference.dump())},
                           {QStringLiteral("readOnly"), readOnly}};
    if (kind == u"case") {
      const work::EnterpriseCase item = co_await self->_service().getCase(id);
      if (!self || !self->_current()) co_return;
      business::EnterpriseCaseScreenSetup screen;
      business::EnterpriseCaseInputs &inputs = screen.inputs;
      inputs.readOnly = readOnly;
      inputs.service = &self->_service();
      inputs.initialCase = item;
      inputs.draftScope = m_identity.contextId + u':' + QString::number(bench->userId());
      inputs.objectName = records::enterpriseObjectName(*bench, item.data());
      // A source id may carry the prefix "record:", whose 7 characters are cut off: "record:15"
      // becomes "15", which can then match a record's id. An id without the prefix is compared as
      // it is.
      QString source = item.sourceId();
      if (source.startsWith(u"record:")) source = source.mid(7);
      // Only the recent records are searched. When the source is not among them the title is
      // simply left unset and the case still opens.
      for (const Json &record : bench->recentRecords()) {
        if (firstPresentText(record, {"id"}) == source) {
          inputs.sourceRecordTitle = stringAt(record, "title");
          break;
        }
      }
      inputs.materialMetadata = [self](qint64 fileId) -> QCoro::Task<archive::ArchiveMaterial> {
        if (!self) throw std::runtime_error(QString::fromUtf16(kIdentityChanged).toStdString());
        return self->_materialMetadata(fileId);
      };
      inputs.participants = bench->participants();
      inputs.formTemplates = bench->formTemplates();
      inputs.isCurrent = currentTest();
      inputs.pickMaterials = [self]() -> QCoro::Task<std::optional<QList<archive::ArchiveMaterial>>> {
        if (!self) co_return std::nullopt;
        co_return co_await self->_pickMaterials();
      };
      inputs.captureEvidence = [self](records::EnterpriseCaseCaptureRequest request)
          -> QCoro::Task<std::optional<records::EnterpriseCaseCapture>> {
        if (!self) co_return std::nullopt;
        co_return co_await self->_captureEvidence(std::move(request));
      };
      screen.openMaterial = [self](const archive::ArchiveMaterial &material) {
        if (self) async::runDetached(lcWorkspace, self->_material(material));
      };
      (void)co_await self->_openHeld(held,
                                     [screen]() -> QWidget * { return new business::EnterpriseCaseScreen(screen); });
      co_return;
    }
    if (kind == u"record") {
      const QString domain = firstPresentText(reference, {"domain"});
      const QString objectId = firstPresentText(reference, {"objectId"});
      // Domain and object narrow the evidence that is requested. An empty text is turned into no
      // value, so the service is not asked for a domain or object with an empty name.
      const Json evidence = co_await self->_service().inspectionEvidence(
          domain.isEmpty() ? std::nullopt : std::optional<QString>(domain),
          objectId.isEmpty() ? std::nullopt : std::optional<QString>(objectId));
      if (!self || !self->_current()) co_return;
      std::optional<Json> record;
      for (const Json &row : mapRows(evidence, "records")) {
        if (firstPresentText(row, {"id"}) == id) {
          record = row;
          break;
        }
      }
      // The service answered but the record is not among its rows. This exception type is used
      // because its own message is shown to the user, where a runtime_error would end in the
      // general text.
      if (!record) throw work::EnterpriseWorkException(QString::fromUtf16(kRecordGone), 403);
      business::EnterpriseRecordScreenSetup setup;
      setup.inputs.service = &self->_service();
      setup.inputs.workbench = *bench;
      setup.inputs.record = record;
      // The record's own domain decides whether it is an operating record; the domain in the
      // reference counts only when the record has none.
      setup.inputs.operating = (stringAt(*record, "domain").isEmpty() ? domain : stringAt(*record, "domain")) == u"operations";
      setup.inputs.readOnly = readOnly;
      setup.inputs.isCurrent = currentTest();
      setup.inputs.clock = &m_context.clock();
      setup.inputs.captureEvidence = [self](records::EnterpriseCaseCaptureRequest request)
          -> QCoro::Task<std::optional<records::EnterpriseCaseCapture>> {
        if (!self) co_return std::nullopt;
        co_return co_await self->_captureEvidence(std::move(request));
      };
      setup.inputs.configureRecordTemplates = [self](Json scope) -> QCoro::Task<QList<Json>> {
        if (!self) co_return QList<Json>{};
        co_return co_await self->_configureRecordTemplates(std::move(scope));
      };
      setup.inputs.pickAutomatic = [self]() -> QCoro::Task<std::optional<qint64>> {
        if (!self) co_return std::nullopt;
        co_return co_await self->_pickAutomatic();
      };
      setup.pickMaterials = [self]() -> QCoro::Task<std::optional<QList<Json>>> {
        if (!self) co_return std::nullopt;
        co_return co_await self->_pickRecordMaterials();
      };
      setup.openMaterial = [self](Json row) -> QCoro::Task<> {
        if (self) co_await self->_openRecordMaterial(std::move(row));
      };
      (void)co_await self->_openHeld(held,
                                     [setup]() -> QWidget * { return new business::EnterpriseRecordScreen(setup); });
      co_return;
    }
    // A kind other than these three leaves the list empty, so an unknown kind ends in the same
    // message as an entry that has disappeared.
    QList<Json> rows;
    if (kind == u"project") rows = bench->projects();
    else if (kind == u"asset") rows = bench->assets();
    else if (kind == u"business_entry") rows = bench->businessEntries();
    std::optional<Json> row;
    for (const Json &candidate : rows) {
      if (firstPresentText(candidate, {"id"}) == id) {
        row = candidate;
        break;
      }
    }
    if (!row) throw work::EnterpriseWorkException(QString::fromUtf16(kEntryGone), 403);
    if (kind == u"asset") {
      // The asset's own view, not a business page; its failures speak for themselves.
      co_await self->_openLayoutObject(Json{{"enterpriseAssetId", id.toStdString()}}, std::nullopt, readOnly);
      co_return;
    }
    WorkspaceViewRequest request;
    // The section comes from the row, then from the reference, then from a default. Assets have
    // already returned above, so what is left for the default is a project, which goes to permits,
    // or a business entry, which goes to facilities.
    request.section = stringAt(*row, "domain");
    if (request.section.isEmpty()) request.section = stringAt(reference, "domain");
    if (request.section.isEmpty()) request.section = kind == u"project" ? QStringLiteral("permits") : QStringLiteral("facilities");
    request.referenceKind = kind;
    request.referenceId = id;
    request.readOnly = readOnly;
    QString title = stringAt(*row, "name");
    if (title.isEmpty()) title = stringAt(*row, "title");
    if (title.isEmpty()) title = QStringLiteral("相关资料");
    (void)co_await self->_openHeld(held, [self, title, request]() -> QWidget * {
      if (!self) return nullptr;
      return titledPage(QStringLiteral("workspace-reference-page"), title, self->_business(nullptr, request));
    });
  } catch (const work::EnterpriseWorkException &error) {
    // The work exception brings a message meant for display and it is shown as it stands. The text
    // of other exceptions goes only to the log, and the user sees the general message.
    failure = error.message();
  } catch (const std::exception &error) {
    qCInfo(lcWorkspace) << "reference not opened:" << error.what();
    failure = QString::fromUtf16(kReferenceUnavailable);
  }
  if (failure && self) self->notify(*failure);
}

namespace {

// The object of a finding: the rows of the domain's responsibilities, then the assets, then the
// projects, one per object type and id (a later row takes an earlier one's place).
QList<Json> arrangeCandidates(const work::EnterpriseWorkbench &bench, const QString &domain) {
  QList<Json> rows;
  // Maps "type:id" to the row's position in the list. A later duplicate replaces the row at that
  // position, so the order of first appearance is kept.
  QHash<QString, qsizetype> places;
  const auto add = [&](const Json &row) {
    // A row without a type counts as a project. A responsibility with objectType "outlet" and
    // objectId 5 and an asset with type "outlet" and id 5 share the key "outlet:5", so one entry
    // remains, holding the asset's data in the responsibility's place.
    QString type = firstPresentText(row, {"objectType", "type"});
    if (type.isEmpty()) type = QStringLiteral("project");
    const QString key = type + u':' + firstPresentText(row, {"objectId", "id"});
    if (const auto found = places.constFind(key); found != places.constEnd()) {
      rows[*found] = row;
      return;
    }
    places.insert(key, rows.size());
    rows << row;
  };
  for (const Json &row : bench.responsibilities()) {
    // Only the responsibilities are limited to the domain; assets and projects are offered
    // whatever domain they belong to.
    if (stringAt(row, "business") == domain) add(row);
  }
  for (const Json &row : bench.assets()) add(row);
  for (const Json &row : bench.projects()) add(row);
  return rows;
}

QWidget *arrangeSheet(const QList<Json> &candidates) {
  auto *content = new QWidget;
  content->setObjectName(QStringLiteral("workspace-arrange-sheet"));
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace8, kit::tokens::kSpace16, kit::tokens::kSpace16);
  auto *title = new QLabel(QStringLiteral("选择问题所属对象"), content);
  title->setObjectName(QStringLiteral("workspace-arrange-title"));
  column->addWidget(title);
  if (candidates.isEmpty()) {
    auto *empty = new QLabel(QStringLiteral("尚无可用业务对象，请先完善对象及责任分工"), content);
    empty->setObjectName(QStringLiteral("workspace-arrange-empty"));
    empty->setWordWrap(true);
    column->addWidget(empty);
  }
  for (qsizetype i = 0; i < candidates.size(); ++i) {
    QString name = stringAt(candidates[i], "objectName");
    if (name.isEmpty()) name = stringAt(candidates[i], "name");
    if (name.isEmpty()) name = QStringLiteral("业务对象");
    auto *choice = new kit::Button(name, kit::ButtonVariant::Text, content);
    choice->setObjectName(QStringLiteral("workspace-arrange-object"));
    // The sheet closes with the position in the candidate list and not with the row. The value is
    // stored as qsizetype and _arrange reads it back as that type, so the two must be changed
    // together.
    QObject::connect(choice, &QPushButton::clicked, choice, [choice, i] { kit::BottomSheet::close(choice, QVariant::fromValue(i)); });
    column->addWidget(choice);
  }
  return content;
}

}  // namespace

// Turns a finding into a case: settles which object it concerns, lets the service prepare the
// case, then opens either the case that already exists or the form for a new one, and finally the
// case that was created.
QCoro::Task<> EnterpriseWorkspace::_arrange(QString domain, Json finding) {
  QPointer<EnterpriseWorkspace> self(this);
  std::optional<QString> failure;
  try {
    if (!_current()) co_return;
    const work::EnterpriseWorkbench bench = co_await _service().loadWorkbench();
    if (!self || !self->_current()) co_return;
    // Has to happen before the candidates are gathered, since responsibilities are matched by the
    // exact domain and the service is given the same value.
    if (domain == u"procedures") domain = QStringLiteral("permits");
    std::optional<Json> chosen;
    const Json *named = finding.is_object() ? json::find(finding, "businessRefs") : nullptr;
    // The user is asked only when the finding names no business references. Otherwise the object's
    // type and id stay without a value, and the service gets the finding with its own references.
    if (!named || !named->is_array() || named->empty()) {
      const QList<Json> candidates = arrangeCandidates(bench, domain);
      kit::BottomSheetOptions options;
      options.showDragHandle = true;
      options.objectName = QStringLiteral("workspace-arrange");
      const QVariant picked = co_await kit::BottomSheet::show(m_host, arrangeSheet(candidates), options);
      // Closing the sheet without a choice gives an invalid QVariant, which counts as a
      // cancellation and not as an error, so no message appears.
      if (!self || !self->_current() || !picked.isValid()) co_return;
      const qsizetype index = picked.value<qsizetype>();
      if (index < 0 || index >= candidates.size()) co_return;
      chosen = candidates[index];
    }
    std::optional<QString> objectType;
    std::optional<QString> objectId;
    if (chosen) {
      QString type = firstPresentText(*chosen, {"objectType", "type"});
      // The same default as in arrangeCandidates, so the object reaches the service under the type
      // by which it was listed.
      objectType = type.isEmpty() ? QStringLiteral("project") : type;
      objectId = firstPresentText(*chosen, {"objectId", "id"});
    }
    const Json reply = co_await self->_service().prepareCaseFromFinding(finding, domain, objectId, objectType);
    if (!self || !self->_current()) co_return;
    const QString existing = firstPresentText(reply, {"existingCaseId"});
    // When the service reports an existing case for this finding, that one is opened, and no form
    // is shown that would lead to a second.
    if (!existing.isEmpty()) {
      co_await self->_openReference(Json{{"kind", "case"}, {"id", existing.toStdString()}});
      co_return;
    }
    const auto fields = reply.find("fields");
    // Without an existing case the reply must bring the suggested fields. If they are missing the
    // user gets the general message and not an empty form.
    if (fields == reply.end() || !fields->is_object()) throw std::runtime_error("no case fields");
    business::EnterpriseCaseCreateInputs inputs;
    inputs.service = &self->_service();
    inputs.workbench = bench;
    inputs.isCurrent = currentTest();
    inputs.pickMaterials = [self]() -> QCoro::Task<std::optional<QList<archive::ArchiveMaterial>>> {
      if (!self) co_return std::nullopt;
      co_return co_await self->_pickMaterials();
    };
    inputs.captureEvidence = [self](records::EnterpriseCaseCaptureRequest request)
        -> QCoro::Task<std::optional<records::EnterpriseCaseCapture>> {
      if (!self) co_return std::nullopt;
      co_return co_await self->_captureEvidence(std::move(request));
    };
    inputs.suggestedFields = *fields;
    const QVariant created =
        co_await self->_open([inputs]() -> QWidget * { return new business::EnterpriseCaseCreateScreen(inputs); });
    if (!self || !self->_current() || !created.isValid()) co_return;
    // The create screen hands back the new case as JSON text. If it cannot be parsed or has no id,
    // the call ends quietly, because there is nothing to open and the form is already closed.
    const std::optional<Json> row = json::tryParse(created.toString().toUtf8());
    const QString caseId = row ? firstPresentText(*row, {"id"}) : QString();
    if (caseId.isEmpty()) co_return;
    co_await self->_openReference(Json{{"kind", "case"}, {"id", caseId.toStdString()}});
  } catch (const work::EnterpriseWorkException &error) {
    failure = error.message();
  } catch (const std::exception &error) {
    qCInfo(lcWorkspace) << "case not prepared:" << error.what();
    failure = QString::fromUtf16(kArrangeFailed);
  }
  if (failure && self) self->notify(*failure);
}

}  // namespace veltro::workspace
