/*
 * Guards, builds and opens what the pages of one enterprise workspace need. An action typically
 * starts with the identity test, fills a WorkspaceViewRequest, and hands _open, _openAt or
 * _openHeld a builder that calls one of the registered views. The coroutine resumes when the
 * surface closes, so it checks its QPointer and the identity again before it touches shared state,
 * then adopts a fresh workbench or raises a request counter. The services are made on first use
 * from the fixed identity, and the reports repository takes its base URL from the work service.
 * surfaceStack writes down which pages stand in the surface, and reopenSurface replays that record
 * in the same order.
 */
#include "workspace/screens/enterprise_workspace.h"

#include "app_context.h"
#include "foundation/async/guarded.h"
#include "foundation/net/http_client.h"
#include "account/models/user_info.h"
#include "records/models/enterprise_business_rows.h"
#include "work/models/enterprise_rows.h"
#include "account/providers/auth_provider.h"
#include "account/screens/account_routes.h"
#include "archive/screens/environmental_archive_workspace_screen.h"
#include "files/screens/files_routes.h"
#include "inspection/screens/inspection_entries.h"
#include "shell/screens/shell_routes.h"
#include "workspace/screens/workspace_log.h"
#include "archive/services/environmental_archive_repository.h"
#include "devices/services/smart_device_history.h"
#include "records/services/enterprise_operation_reports420_repository.h"
#include "records/services/government_workspace_client.h"
#include "work/services/enterprise_work_service.h"
#include "account/permission_gate.h"
#include "business/screens/enterprise_case_screen.h"
#include "business/screens/enterprise_operating_record_screen.h"
#include "business/screens/enterprise_record_screen.h"
#include "business/widgets/business_detail_surface.h"
#include "kit/app_style.h"
#include "kit/navigator.h"
#include "kit/tokens.h"

#include <QLabel>
#include <qcoro/qcorotimer.h>
#include <QPushButton>
#include <QVBoxLayout>

namespace veltro::workspace {

namespace {

// Factories from the records and devices modules, passed to the work service as options.
// _reports() and _results() call the same two records factories directly for the workspace's own
// instances.
work::EnterpriseWorkNeighbours neighbours() {
  work::EnterpriseWorkNeighbours out;
  out.governmentWorkspace = records::governmentWorkspaceFactory();
  out.operationReports = records::operationReportsFactory();
  out.smartDevices = devices::smartDeviceHistoryFactory();
  return out;
}

// The configuration page's section of a gap's target, or none for a section it has no page for.
std::optional<int> configurationSectionOf(const QString &section) {
  // The numbers are the values passed on as initialSection. _configureRecordTemplates and
  // _configureWorkflowTemplates dereference the result for "formTemplates" and "workflowTemplates"
  // without a test, so those two names must keep a section.
  if (section == u"recordRules") return 3;
  if (section == u"formTemplates") return 2;
  if (section == u"workflowTemplates") return 1;
  if (section == u"responsibilities") return 0;
  return std::nullopt;
}

// Takes the keys in order of preference and skips one whose text is empty. With {"domain",
// "business"}, a row with an empty domain and the business "permits" gives "permits"; when neither
// has text, the fallback is returned.
QString firstText(const Json &row, std::initializer_list<std::string_view> keys, const QString &fallback) {
  for (std::string_view key : keys) {
    const QString text = work::textForm(row, key);
    if (!text.isEmpty()) return text;
  }
  return fallback;
}

}  // namespace

// Makes only the two request counters, so businessRequests() and workbenchRequests() can return
// references from the start. The services stay null until their accessors are called, and
// _current() stays false until setHost has been given a widget.
EnterpriseWorkspace::EnterpriseWorkspace(AppContext &context, account::AuthProvider *auth, WorkspaceIdentity identity,
                                         WorkspaceViews views, QObject *parent)
    : QObject(parent),
      m_context(context),
      m_auth(auth),
      m_identity(std::move(identity)),
      m_views(std::move(views)),
      m_businessRequests(new WorkspaceRequests(this)),
      m_workbenchRequests(new WorkspaceRequests(this)) {}

// The flag goes down first: QPointers to this object clear only when the QObject base is
// destroyed, so while this body runs it is the flag that makes _current() answer false to a
// callback. The counters are deleted by hand, before the services are disposed, instead of being
// left to QObject's child cleanup, which would come after the members are gone.
EnterpriseWorkspace::~EnterpriseWorkspace() {
  *m_alive = false;
  // Only what was made is disposed: making the work service now could throw.
  delete m_businessRequests;
  m_businessRequests = nullptr;
  delete m_workbenchRequests;
  m_workbenchRequests = nullptr;
  // The reports repository holds a raw pointer to m_scope as its client, so it is disposed before
  // the scope cancels its requests. m_scope is also declared ahead of m_reports, and members are
  // destroyed in reverse order, so the scope outlives its user; keep that order in the header.
  if (m_reports) m_reports->dispose();
  if (m_service) m_service->dispose();
  m_results.reset();
  if (m_scope) m_scope->cancelAll();
}

account::AuthProvider *EnterpriseWorkspace::account() const { return m_auth.data(); }

bool EnterpriseWorkspace::isManagementContext() const {
  return m_identity.contextId.startsWith(QString::fromUtf16(kManagementContextPrefix));
}

// Needs a living host and auth provider as well as three equal ids. A missing token or context id
// is compared as empty text. Only the provider's context id is trimmed here, so
// m_identity.contextId must already be without outer spaces or the test never passes.
bool EnterpriseWorkspace::_current() const {
  if (!*m_alive || !m_host || !m_auth) return false;
  const std::optional<account::OrganizationWorkspace> workspace = m_auth->currentOrganizationWorkspace();
  return m_auth->sessionToken().value_or(QString()) == m_identity.token &&
         m_auth->currentIdentityContextId().value_or(QString()).trimmed() == m_identity.contextId && workspace &&
         workspace->id() == m_identity.workspaceId;
}

std::function<bool()> EnterpriseWorkspace::currentTest() const {
  return [self = QPointer<const EnterpriseWorkspace>(this)] { return self && self->_current(); };
}

// No workbench, a value that is not an object and an exception all become an empty object, so _can
// can search the result without further tests and finds nothing.
Json EnterpriseWorkspace::_capabilities() const {
  if (!m_workbench) return Json::object();
  try {
    const Json capabilities = m_workbench->capabilities();
    return capabilities.is_object() ? capabilities : Json::object();
  } catch (const std::exception &) {
    return Json::object();
  }
}

// The number 1 or the text "true" does not grant a capability; only a JSON boolean does.
bool EnterpriseWorkspace::_can(const char *capability) const {
  const Json capabilities = _capabilities();
  const auto found = capabilities.find(capability);
  return found != capabilities.end() && found->is_boolean() && found->get<bool>();
}

// Withholds the manager's rights in case of doubt: before a workbench is adopted, when reading the
// actor throws, or when "isManager" is missing or not a boolean.
bool EnterpriseWorkspace::_manager() const {
  if (!m_workbench) return false;
  try {
    const Json actor = m_workbench->actor();
    const auto found = actor.find("isManager");
    return found != actor.end() && found->is_boolean() && found->get<bool>();
  } catch (const std::exception &) {
    return false;
  }
}

// Either right is enough: a manager passes without a look at the user, anyone else needs loaded
// user info that the permission gate accepts.
bool EnterpriseWorkspace::_canUpload() const {
  if (_manager()) return true;
  // The conditional yields a temporary, and binding it to this reference keeps it alive to the end
  // of the function, so the pointer taken from it below stays valid.
  const std::optional<account::UserInfo> &user = m_auth ? m_auth->userInfo() : std::optional<account::UserInfo>{};
  return user && account::permission_gate::canUploadManagedFile(&*user);
}

// The identity values are passed once, when the service is made, and the prune runs only then. If
// the construction throws, m_service stays empty and the next call tries again.
work::EnterpriseWorkService &EnterpriseWorkspace::_service() {
  if (!m_service) {
    work::EnterpriseWorkService::Options options;
    options.neighbours = neighbours();
    // The shell, its board and the workbench page ask one after another: one read serves them.
    options.workbenchReuse = std::chrono::seconds(10);
    m_service = std::make_unique<work::EnterpriseWorkService>(m_identity.contextId, m_identity.workspaceId,
                                                              m_identity.token, std::move(options));
    m_service->pruneOtherSnapshots();
  }
  return *m_service;
}

// Gives null when the auth provider went away before the first use. The pointer is shared because
// pages such as the permit check keep their own hold on the repository.
std::shared_ptr<archive::ApiEnvironmentalArchiveRepository> EnterpriseWorkspace::_archive() {
  if (!m_archive && m_auth) m_archive = std::make_shared<archive::ApiEnvironmentalArchiveRepository>(*m_auth);
  return m_archive;
}

// Asks _service() for the base URL, so the first call also makes the work service and can throw
// what that throws. The scope is made before the repository that borrows it.
work::EnterpriseOperationReports420Repository *EnterpriseWorkspace::_reports() {
  if (!m_reports) {
    if (!m_scope) m_scope = std::make_unique<net::RequestScope>();
    work::EnterpriseOperationReports420Repository::Config config;
    config.baseUrl = _service().baseUrl();
    config.contextId = m_identity.contextId;
    config.enterpriseId = m_identity.workspaceId;
    config.token = m_identity.token;
    config.client = m_scope.get();
    m_reports = records::operationReportsFactory()(std::move(config));
  }
  return m_reports.get();
}

// The service receives the live identity test as isActive and can therefore ask at any later
// moment whether this workspace still counts, even after it is gone.
work::GovernmentWorkspaceService *EnterpriseWorkspace::_results() {
  if (!m_results) {
    // Without a lent client the service makes its own, closed when the workspace goes away.
    work::GovernmentWorkspaceService::Config config;
    config.contextId = m_identity.contextId;
    config.isActive = currentTest();
    config.token = m_identity.token;
    m_results = records::governmentWorkspaceFactory()(std::move(config));
  }
  return m_results.get();
}

// Drops a workbench that arrives after the identity changed. Being handed the object already held
// does nothing, so changed() is not sent, and the shell does not rebuild, for a workbench it
// already shows.
void EnterpriseWorkspace::adoptWorkbench(const work::EnterpriseWorkbench &workbench) {
  if (!_current()) return;
  if (m_workbench && m_workbench->sameObject(workbench)) return;
  m_workbench = workbench;
  Q_EMIT changed();
}

// All or nothing: if the projects cannot be read, the assets read before them are dropped too and
// the list is empty.
QList<Json> EnterpriseWorkspace::assetsAndProjects() const {
  if (!m_workbench) return {};
  try {
    QList<Json> objects = m_workbench->assets();
    objects.append(m_workbench->projects());
    return objects;
  } catch (const std::exception &) {
    return {};
  }
}

QWidget *EnterpriseWorkspace::openFrom() const { return m_host.data(); }

// The builder is passed on to the surface and not run here, so builders that use the workspace
// capture a QPointer and test it themselves.
QCoro::Task<QVariant> EnterpriseWorkspace::_open(std::function<QWidget *()> build) {
  if (!_current() || !build) co_return QVariant();
  QPointer<QWidget> host(m_host);
  co_return co_await business::openBusinessDetailSurface(host.data(), std::move(build));
}

// Repeats the test of _open before it sets the name, so that a refused open leaves m_surfacePlace
// alone.
QCoro::Task<QVariant> EnterpriseWorkspace::_openAt(QString place, std::function<QWidget *()> build) {
  if (!_current() || !build) co_return QVariant();
  QPointer<EnterpriseWorkspace> self(this);
  m_surfacePlace = place;
  QVariant result = co_await _open(std::move(build));
  // The name is cleared only if it is still this call's own. If "settings" was opened while
  // "devices" was waiting, the end of "devices" must leave "settings" in place.
  if (self && self->m_surfacePlace == place) self->m_surfacePlace.clear();
  co_return result;
}

// Wraps the builder so that the finished page carries `held` as a property, which heldOf reads
// back later. A builder that returns null is passed through unchanged.
QCoro::Task<QVariant> EnterpriseWorkspace::_openHeld(QVariantMap held, std::function<QWidget *()> build) {
  if (!_current() || !build) co_return QVariant();
  co_return co_await _open([build = std::move(build), held = std::move(held)]() -> QWidget * {
    QWidget *page = build();
    if (page) page->setProperty(kHeldProperty, held);
    return page;
  });
}

namespace {

// The pages standing in the surface open on `host`'s navigator, bottom first; none without one.
QList<QWidget *> surfacePageWidgets(QWidget *host) {
  QList<QWidget *> pages;
  const business::BusinessDetailSession *session = business::businessDetailSessionOf(kit::Navigator::of(host));
  if (!session || !session->host()) return pages;
  for (const kit::Route *route : session->host()->navigator()->history()) {
    if (route->isPage() && route->widget()) pages << route->widget();
  }
  return pages;
}

// The count that reopenSurface polls. Without an open surface it is 0, so waiting for the first
// page works before the surface exists.
int surfacePages(QWidget *host) {
  const business::BusinessDetailSession *session = business::businessDetailSessionOf(kit::Navigator::of(host));
  return session && session->host() ? session->host()->pageCount() : 0;
}

QString recordIdOf(const std::optional<Json> &record) {
  return record && record->is_object() ? work::textForm(*record, "id") : QString();
}

// How a page of the surface opens again: as it was held, else a case or an existing record by its
// id, whoever opened it (a list, the cases page, the record under it). Empty: it cannot.
QVariantMap heldOf(QWidget *page) {
  QVariantMap held = page->property(kHeldProperty).toMap();
  if (!held.isEmpty()) return held;
  if (auto *item = qobject_cast<business::EnterpriseCaseScreen *>(page)) {
    const QString id = item->state().caseData().id();
    if (id.isEmpty()) return {};
    // The reference is kept as JSON text inside the QVariantMap; reopenSurface parses it back and
    // gives it to _openReference.
    const Json reference{{"kind", "case"}, {"id", id.toStdString()}};
    return {{QStringLiteral("reference"), QString::fromStdString(reference.dump())},
            {QStringLiteral("readOnly"), item->state().inputs().readOnly}};
  }
  auto *record = qobject_cast<business::EnterpriseRecordScreen *>(page);
  QString id;
  bool readOnly = false;
  // An operating record page holds a record page of its own. The id of the record shown there
  // wins, then the operating state's record, then the id the page was opened with, so a page whose
  // record has not loaded yet can still be opened again.
  if (auto *operating = qobject_cast<business::EnterpriseOperatingRecordScreen *>(page)) {
    record = operating->recordScreen();
    id = recordIdOf(operating->state().record());
    if (id.isEmpty()) id = operating->state().inputs().recordId;
    readOnly = operating->state().inputs().readOnly;
  }
  if (record) {
    if (const QString shown = recordIdOf(record->state().currentRecord()); !shown.isEmpty()) id = shown;
    readOnly = record->state().inputs().readOnly;
  }
  if (id.isEmpty()) return {};  // a new record: its typed input is kept by its local copy
  return {{QStringLiteral("record"), id}, {QStringLiteral("readOnly"), readOnly}};
}

}  // namespace

// Walks from the bottom page up. With the place "devices" and the pages devices, case A, an
// unsaved new record and case B, the result is under = 1 and one reference, case A: the new record
// cannot be held, which ends the walk, and case B above it is left out.
EnterpriseWorkspace::SurfaceStack EnterpriseWorkspace::surfaceStack() const {
  SurfaceStack stack;
  const QList<QWidget *> pages = surfacePageWidgets(m_host);
  for (int i = 0; i < pages.size(); ++i) {
    // The named page and a page its opener keeps open again on their own.
    if (i == 0 && (!m_surfacePlace.isEmpty() || pages.at(i)->property(kKeptByOpener).toBool())) {
      stack.under = 1;
      continue;
    }
    const QVariantMap held = heldOf(pages.at(i));
    if (held.isEmpty()) break;  // the pages above it came from it
    stack.references << held;
  }
  return stack;
}

// The named page starts first and the held pages follow in a detached coroutine. With under = 1
// and two references it waits for one page, opens the first reference, waits for two pages, opens
// the second and waits for three. An unknown place opens nothing itself, but the references are
// still tried.
void EnterpriseWorkspace::reopenSurface(const QString &place, const QVariantList &references, int under) {
  if (place == u"devices") {
    _devices();
  } else if (place == u"self-check") {
    async::runDetached(lcWorkspace, _openSelfCheck());
  } else if (place == u"settings") {
    async::runDetached(lcWorkspace, _settings());
  }
  if (references.isEmpty()) return;
  // One at a time: a reference reads its object first, and the pages must stack in their order.
  async::runDetached(
      lcWorkspace, [](QPointer<EnterpriseWorkspace> self, QVariantList references, int under) -> QCoro::Task<> {
        // Up to 10 s for a page: one that did not come (gone, refused) ends the way back there.
        const auto waitFor = [](QPointer<EnterpriseWorkspace> self, int pages) -> QCoro::Task<bool> {
          // The limit is 200 sleeps of 50 ms. The loop also ends when the workspace is gone, and
          // the return below then gives false.
          for (int waited = 0; self && surfacePages(self->m_host) < pages; waited += 50) {
            if (waited >= 10000) co_return false;
            co_await QCoro::sleepFor(std::chrono::milliseconds(50));
          }
          co_return bool(self);
        };
        // The page under them that its own opener brings back comes first.
        if (under > 0 && !co_await waitFor(self, under)) co_return;
        for (const QVariant &value : references) {
          // Asked again for each reference, because the wait before it can take seconds in which
          // the identity may change.
          if (!self || !self->_current()) co_return;
          const QVariantMap held = value.toMap();
          const bool readOnly = held.value(QStringLiteral("readOnly")).toBool();
          const int before = surfacePages(self->m_host);
          if (const QString record = held.value(QStringLiteral("record")).toString(); !record.isEmpty()) {
            if (!self->views().operatingRecord) co_return;
            WorkspaceViewRequest request;
            request.recordId = record;
            request.readOnly = readOnly;
            // Detached because _openHeld finishes only when its page closes; awaiting it would
            // keep the next page from opening over this one. The page count polled below tells
            // when the record page stands.
            async::runDetached(lcWorkspace,
                               [](QPointer<EnterpriseWorkspace> self, QVariantMap held,
                                  WorkspaceViewRequest request) -> QCoro::Task<> {
                                 if (!self) co_return;
                                 (void)co_await self->_openHeld(std::move(held), [self, request]() -> QWidget * {
                                   return self ? self->views().operatingRecord(nullptr, *self, request) : nullptr;
                                 });
                               }(self, held, request));
          } else {
            // Parsing without exceptions turns malformed text into a value that is not an object,
            // which ends the way back on the next line.
            const Json reference =
                Json::parse(held.value(QStringLiteral("reference")).toString().toStdString(), nullptr, false);
            if (!reference.is_object()) co_return;
            async::runDetached(lcWorkspace, self->_openReference(reference, readOnly));
          }
          if (!co_await waitFor(self, before + 1)) co_return;
        }
      }(this, references, under));
}

// Adopting updates the shell only if the loaded object is new, while raising the counter asks for
// a workbench reload in either case. A failed load leaves both undone and reaches the caller.
QCoro::Task<> EnterpriseWorkspace::_refreshResourceWork() {
  if (!_current()) co_return;
  QPointer<EnterpriseWorkspace> self(this);
  const work::EnterpriseWorkbench workbench = co_await _service().loadWorkbench();
  if (!self || !self->_current()) co_return;
  self->adoptWorkbench(workbench);
  self->m_workbenchRequests->raise();
}

// With the business capability the responsibility is shown in the home view, through the focus and
// the business counter; without it, the business view opens as a page of its own for this one row.
void EnterpriseWorkspace::_openResponsibility(const Json &row) {
  if (!_current()) return;
  if (_can("canViewEnterpriseBusiness")) {
    // The home ignores the request when 日常管理 is hidden; the focus waits for it.
    m_focused = row;
    // The focus is set before the signal, so whoever rebuilds on changed() already reads it, and
    // the counter asks for the tab only after that.
    Q_EMIT changed();
    m_businessRequests->raise();
    return;
  }
  const QString title = firstText(row, {"objectName"}, QStringLiteral("我的设备"));
  WorkspaceViewRequest request;
  request.section = firstText(row, {"business"}, QStringLiteral("operations"));
  request.responsibility = row;
  QPointer<EnterpriseWorkspace> self(this);
  // The lambda captures nothing and takes its values as parameters: parameters are copied into the
  // coroutine's frame, whereas captures would go with the temporary lambda while the coroutine is
  // still suspended.
  async::runDetached(lcWorkspace, [](QPointer<EnterpriseWorkspace> self, QString title,
                                     WorkspaceViewRequest request) -> QCoro::Task<> {
    if (!self) co_return;
    (void)co_await self->_open([self, title, request]() -> QWidget * {
      if (!self) return nullptr;
      return titledPage(QStringLiteral("workspace-responsibility-page"), title, self->_business(nullptr, request));
    });
  }(self, title, std::move(request)));
}

QWidget *EnterpriseWorkspace::_business(QWidget *parent, const WorkspaceViewRequest &request) {
  if (!m_views.business) return nullptr;
  return m_views.business(parent, *this, request);
}

// Opens the configuration page only for a gap that allows the action "configure" and names a
// section known here. For example, the section "recordRules" with the object id "5" opens section
// 3, focused on a scope whose objectIds is ["5"].
QCoro::Task<> EnterpriseWorkspace::_configureGap(Json gap) {
  if (!_current() || !m_views.configuration) co_return;
  bool configure = false;
  if (const Json *list = work::presentValue(gap, "allowedActions"); list && list->is_array()) {
    for (const Json &action : *list) configure = configure || (action.is_string() && action.get<std::string>() == "configure");
  }
  if (!configure) co_return;
  // A target that is not a map fails with the format error: the workbench says the setting was not
  // updated.
  const Json target = work::enterpriseMap(work::presentValue(gap, "configurationTarget"));
  const std::optional<int> section = configurationSectionOf(work::textForm(target, "section"));
  if (!section) co_return;
  Json scope = Json::object();
  scope["business"] = firstText(gap, {"domain", "business"}, QStringLiteral("operations")).toStdString();
  // `target` is const, and a const lookup needs the key to exist, hence the contains tests. A
  // missing field becomes null, and without an object id objectIds below holds a single null.
  scope["objectType"] = target.contains("objectType") ? target["objectType"] : Json();
  scope["objectId"] = target.contains("objectId") ? target["objectId"] : Json();
  scope["objectName"] = gap.contains("objectName") ? gap["objectName"] : Json();
  scope["objectIds"] = Json::array({scope["objectId"]});
  WorkspaceViewRequest request;
  request.initialSection = *section;
  request.focus = std::move(scope);
  request.objects = assetsAndProjects();
  QPointer<EnterpriseWorkspace> self(this);
  (void)co_await _open([self, request]() -> QWidget * {
    return self ? self->m_views.configuration(nullptr, *self, request) : nullptr;
  });
}

// Passes no section or focus. Once the page closes the workbench is asked to reload whether or not
// something was saved, unlike _manualOperatingRecord, which compares write counts.
QCoro::Task<> EnterpriseWorkspace::_settings() {
  if (!_current() || !m_views.configuration) co_return;
  WorkspaceViewRequest request;
  request.objects = assetsAndProjects();
  QPointer<EnterpriseWorkspace> self(this);
  (void)co_await _openAt(QStringLiteral("settings"), [self, request]() -> QWidget * {
    return self ? self->m_views.configuration(nullptr, *self, request) : nullptr;
  });
  if (self && self->_current()) self->m_workbenchRequests->raise();
}

// Waits for the page to close and then loads the workbench, so that templates edited there are in
// the result. The identity is tested after each wait, since either can outlast it; an empty
// optional means it was lost or there is no configuration view.
QCoro::Task<std::optional<work::EnterpriseWorkbench>> EnterpriseWorkspace::configureTemplates(Json scope, int section) {
  if (!_current() || !m_views.configuration) co_return std::nullopt;
  WorkspaceViewRequest request;
  request.initialSection = section;
  request.focus = std::move(scope);
  request.objects = assetsAndProjects();
  QPointer<EnterpriseWorkspace> self(this);
  (void)co_await _open([self, request]() -> QWidget * {
    return self ? self->m_views.configuration(nullptr, *self, request) : nullptr;
  });
  if (!self || !self->_current()) co_return std::nullopt;
  const work::EnterpriseWorkbench workbench = co_await self->_service().loadWorkbench();
  if (!self || !self->_current()) co_return std::nullopt;
  self->adoptWorkbench(workbench);
  co_return workbench;
}

QCoro::Task<QList<Json>> EnterpriseWorkspace::_configureRecordTemplates(Json scope) {
  const std::optional<work::EnterpriseWorkbench> workbench = co_await configureTemplates(std::move(scope), *configurationSectionOf(QStringLiteral("formTemplates")));
  co_return workbench ? workbench->formTemplates() : QList<Json>();
}

QCoro::Task<QList<Json>> EnterpriseWorkspace::_configureWorkflowTemplates(Json scope) {
  const std::optional<work::EnterpriseWorkbench> workbench =
      co_await configureTemplates(std::move(scope), *configurationSectionOf(QStringLiteral("workflowTemplates")));
  co_return workbench ? workbench->workflowTemplates() : QList<Json>();
}

QCoro::Task<> EnterpriseWorkspace::_manualOperatingRecord(QString facilityPublicId) {
  if (!_current() || !m_views.operatingRecord) co_return;
  // Sampled before the page opens. If the count is 3 here and 4 after the page closes, the reload
  // is raised; if it is still 3, it is not.
  const int writes = _service().writeCount();
  WorkspaceViewRequest request;
  request.section = QStringLiteral("operations");
  request.objectId = std::move(facilityPublicId);
  QPointer<EnterpriseWorkspace> self(this);
  (void)co_await _open([self, request]() -> QWidget * {
    return self ? self->m_views.operatingRecord(nullptr, *self, request) : nullptr;
  });
  // Only a page that wrote something makes the workbench reload.
  if (self && self->_current() && self->_service().writeCount() != writes) self->m_workbenchRequests->raise();
}

QCoro::Task<> EnterpriseWorkspace::_openAutomaticFor(Json row) {
  std::optional<qint64> facility;
  try {
    // A row whose facility id cannot be read counts as a row without one: the exception is
    // swallowed and no page opens.
    facility = records::enterpriseAutomaticRecordFacilityId(row);
  } catch (const std::exception &) {
  }
  if (!_current() || !facility || !m_views.automaticRecords) co_return;
  WorkspaceViewRequest request;
  request.section = QStringLiteral("operations");
  request.objectId = QString::number(*facility);
  request.responsibility = row;
  QPointer<EnterpriseWorkspace> self(this);
  (void)co_await _open([self, request]() -> QWidget * {
    if (!self) return nullptr;
    return titledPage(QStringLiteral("workspace-automatic-records-page"), QStringLiteral("设备自动运行记录"),
                      self->m_views.automaticRecords(nullptr, *self, request));
  });
}

// The place name must match the text reopenSurface compares with, or the page will not come back
// by name. The same holds for "settings".
void EnterpriseWorkspace::_devices() {
  if (!_current() || !m_views.devices) return;
  QPointer<EnterpriseWorkspace> self(this);
  async::runDetached(lcWorkspace, [](QPointer<EnterpriseWorkspace> self) -> QCoro::Task<> {
    if (!self) co_return;
    (void)co_await self->_openAt(QStringLiteral("devices"), [self]() -> QWidget * {
      if (!self) return nullptr;
      // The workspace's own bar reads "设备运行": a second one above it would only take the page's room.
      return self->m_views.devices(nullptr, *self, {});
    });
  }(self));
}

// Needs only a mounted host, as _openAccount does, while _openLibrary and _archiveFiles ask for
// the full identity test.
void EnterpriseWorkspace::_appSettings() {
  if (QWidget *from = openFrom()) async::runDetached(lcWorkspace, m_context.openScreen(shell::routes::kSettings, from));
}

// A passed identity test includes a living host, so openFrom() needs no null test of its own here
// or in _archiveFiles.
void EnterpriseWorkspace::_openLibrary() {
  if (!_current()) return;
  async::runDetached(lcWorkspace, m_context.openScreen(QString::fromUtf16(files::routes::kMyFiles), openFrom()));
}

void EnterpriseWorkspace::_archiveFiles() {
  if (!_current()) return;
  async::runDetached(lcWorkspace,
                     m_context.openScreen(QString::fromUtf16(archive::kArchiveWorkspaceRoute), openFrom()));
}

// Works without a current identity, so the account panel can still be reached from the refusal
// page after the session or workspace has changed.
void EnterpriseWorkspace::_openAccount() {
  if (QWidget *from = openFrom()) async::runDetached(lcWorkspace, m_context.openScreen(account::routes::kAccountPanel, from));
}

// Managers and those with "view" on permits get the check itself; others get a page that names the
// refusal and offers to switch the account. Both open in the detail surface.
QCoro::Task<> EnterpriseWorkspace::_permitCheck(bool maintenance) {
  if (!_current()) co_return;
  const bool allowed = _manager() || _can(QStringLiteral("permits"), QStringLiteral("view"));
  QPointer<EnterpriseWorkspace> self(this);
  if (!allowed) {
    (void)co_await _open([self]() -> QWidget * {
      if (!self) return nullptr;
      auto *body = new QWidget;
      auto *rows = new QVBoxLayout(body);
      rows->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace24, kit::tokens::kSpace24, kit::tokens::kSpace24);
      rows->setSpacing(kit::tokens::kSpace16);
      rows->addStretch(1);
      auto *text = new QLabel(QStringLiteral("当前岗位无权查看排污许可迎检，请切换负责人账户"), body);
      text->setObjectName(QStringLiteral("workspace-permit-refusal-text"));
      text->setWordWrap(true);
      text->setAlignment(Qt::AlignCenter);
      rows->addWidget(text);
      auto *change = new QPushButton(QStringLiteral("切换账户"), body);
      change->setObjectName(QStringLiteral("workspace-permit-refusal-switch"));
      change->setProperty(kit::kVariantProperty, QStringLiteral("filled"));
      // `body` is the context object, so the connection ends with the page, and the QPointer
      // covers a workspace that went away first.
      QObject::connect(change, &QPushButton::clicked, body, [self] {
        if (self) self->_openAccount();
      });
      rows->addWidget(change, 0, Qt::AlignHCenter);
      rows->addStretch(1);
      return titledPage(QStringLiteral("workspace-permit-refusal"), QStringLiteral("排污许可迎检"), body);
    });
    co_return;
  }
  inspection::PermitCheckEntry entry;
  entry.contextId = m_identity.contextId;
  entry.archive = _archive();
  entry.isCurrent = currentTest();
  entry.maintenance = maintenance;
  // Maintenance is offered only where it was asked for, and then to those who may fill permits.
  entry.canManage = _manager() || _can(QStringLiteral("permits"), QStringLiteral("fill"));
  // The page keeps this callback, so it holds a QPointer and does nothing once the workspace is
  // gone.
  entry.openMaterial = [self](const archive::ArchiveMaterial &material) {
    if (self) async::runDetached(lcWorkspace, self->_material(material));
  };
  // Starts as an empty function and gets a target only in maintenance mode with the upload right.
  // That right is judged now, while the entry is filled, not when the upload is started.
  entry.uploadSpecialAttachment = std::function<QCoro::Task<std::optional<archive::ArchiveMaterial>>()>();
  if (maintenance && _canUpload()) {
    *entry.uploadSpecialAttachment = [self]() -> QCoro::Task<std::optional<archive::ArchiveMaterial>> {
      if (!self) co_return std::nullopt;
      co_return co_await self->_uploadSpecialAttachment();
    };
  }
  // In the detail surface, so that it opens over the self-check that asked for it.
  QPointer<QWidget> page(inspection::makePermitCheckPage(&m_context, m_host, std::move(entry)));
  // The page is made before the surface is asked for, unlike pages made inside their builder, so
  // it exists even when _open refuses. The parent test at the end then decides whether it has to
  // be deleted here.
  if (!page) co_return;
  (void)co_await _open([page]() -> QWidget * { return page.data(); });
  // Not taken by a surface (the identity changed meanwhile): it goes here.
  if (page && !page->parent()) delete page.data();
}

}  // namespace veltro::workspace
