/*
 * Shows the workbench's assets on a runtime board and opens a tapped object as a detail surface.
 * load() passes the cached workbench, then the fresh one, to show(), which keeps the assets and
 * records that openObject() later reads and creates the board the first time. m_work is the
 * service in use, whether lent by the setup or owned through m_service, and only an owned one is
 * disposed here. Work that outlives a suspension checks a guard from m_life or a QPointer to the
 * page.
 */
#include "business/screens/runtime_board_page.h"

#include "business/screens/page_read_failure.h"
#include "business/controllers/facility_rows_feed.h"
#include "foundation/async/guarded.h"
#include "work/models/enterprise_workbench.h"
#include "business/screens/operation_records_page.h"
#include "records/services/enterprise_operation_reports420_repository.h"
#include "foundation/net/http_client.h"
#include "work/services/enterprise_work_exception.h"
#include "work/services/enterprise_work_service.h"
#include "business/widgets/business_detail_surface.h"
#include "business/widgets/enterprise_device_runtime_detail.h"
#include "business/widgets/enterprise_runtime_board.h"
#include "kit/state_view.h"
#include "kit/tokens.h"
#include "shell/widgets/veltro_app_bar.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace veltro::business {

namespace {

QString failureText(const std::exception_ptr &error) {
  return pageReadFailureText(error, QStringLiteral("设备运行读取超时，请稍后重试"),
                             QStringLiteral("设备运行暂时无法读取，请重试"));
}

QString idText(const Json *value) { return value && !value->is_null() ? json::textOf(*value) : QString(); }

}  // namespace

RuntimeBoardPage::RuntimeBoardPage(RuntimeBoardPageSetup setup, QWidget *parent)
    : QWidget(parent), m_setup(std::move(setup)) {
  setObjectName(QStringLiteral("runtime-board-page"));
  work::EnterpriseWorkService::Options options;
  options.baseUrl = m_setup.baseUrl;
  options.neighbours = m_setup.neighbours;
  if (m_setup.service) {
    // A lent service must outlive the page, which keeps just the raw pointer; m_service stays
    // null, and the destructor uses that to leave the lent one alone.
    m_work = m_setup.service;
  } else {
    m_service = std::make_unique<work::EnterpriseWorkService>(m_setup.contextId, m_setup.enterpriseId, m_setup.token, options);
    m_work = m_service.get();
  }
  work::EnterpriseOperationReports420Repository::Config config;
  // Asked of the service in use, so with a lent service its base URL applies and not the one in
  // the setup.
  config.baseUrl = m_work->baseUrl();
  config.contextId = m_setup.contextId;
  config.enterpriseId = m_setup.enterpriseId;
  config.token = m_setup.token;
  m_repository = std::make_shared<records::EnterpriseOperationReports420Repository>(config);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto *bar = new shell::VeltroAppBar(this);
  bar->setTitle(QStringLiteral("设备运行"));
  layout->addWidget(bar);
  m_content = new QWidget;
  auto *contentLayout = new QVBoxLayout(m_content);
  contentLayout->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace16, kit::tokens::kSpace24,
                                    kit::tokens::kSpace16);
  m_states = new kit::StateView(QStringLiteral("runtime-board-page-state"), m_content, this);
  connect(m_states, &kit::StateView::retryRequested, this, [this] { async::runDetached(load()); });
  layout->addWidget(m_states, 1);
  async::runDetached(load());
}

RuntimeBoardPage::~RuntimeBoardPage() {
  // Guards end first, so the coroutines stopped by deleting the content, or resuming later, do not
  // go on to use the page.
  m_life.next();
  // The board's loads end with the page; its service goes after it.
  delete m_content;
  m_content = nullptr;
  if (m_repository) m_repository->dispose();
  if (m_service) m_service->dispose();
}

void RuntimeBoardPage::show(const work::EnterpriseWorkbench &workbench) {
  // Both lists are replaced with each workbench, so an object opened afterwards is looked up among
  // the latest assets and gets the latest records.
  m_assets = workbench.assets();
  m_records = workbench.recordsForBrowsing();
  if (!m_board) {
    EnterpriseRuntimeBoard::Input input;
    input.enterpriseMode = true;
    input.showTrends = true;
    input.assets = m_assets;
    input.service = m_work;
    input.isCurrent = m_setup.isCurrent;
    input.clock = m_setup.clock;
    // One feed is shared by the board and the optional site plan, so the plan can show the rows
    // the board has read.
    auto feed = std::make_shared<FacilityRowsFeed>();
    input.feed = feed;
    if (m_setup.layoutView) input.layoutView = m_setup.layoutView(feed);
    input.onOpenObject = [this](const QString &id, const QList<Json> &items) {
      // An opener given in the setup replaces the page's own detail entirely; openObject() of this
      // page is then not reached from the board.
      if (m_setup.openObject) {
        m_setup.openObject(id, items);
        return;
      }
      async::runDetached(openObject(id, items));
    };
    m_board = new EnterpriseRuntimeBoard(std::move(input), m_content);
    m_content->layout()->addWidget(m_board);
  }
  m_states->showContent();
}

QCoro::Task<> RuntimeBoardPage::load() {
  const auto life = m_life.guard();
  work::EnterpriseWorkService *service = m_work;
  // Once a board exists it stays visible during a reload, and a failure appears above it; before
  // that, loading and failure take the whole content area.
  if (!m_board) m_states->showLoading();
  if (const std::optional<work::EnterpriseWorkbench> cached = co_await service->restoreCachedWorkbench(); cached && life) {
    show(*cached);
  }
  if (!life) co_return;
  try {
    const work::EnterpriseWorkbench workbench = co_await service->loadWorkbench();
    if (!life) co_return;
    show(workbench);
    // Only a good read ends the failure shown above the board; showing the cached one keeps it.
    m_states->clearContentError();
  } catch (...) {
    if (!life) co_return;
    const QString text = failureText(std::current_exception());
    if (m_board) m_states->showContentError(text);
    else m_states->showError(text);
  }
}

QCoro::Task<> RuntimeBoardPage::openObject(QString id, QList<Json> items) {
  // The object row: the asset with that id, else (an outlet or a row of its own) made from the items.
  Json object;
  for (const Json &asset : m_assets) {
    if (idText(json::find(asset, "id")) == id) {
      object = asset;
      break;
    }
  }
  // Reached when no asset has the id. For id "7" and an item whose outlets include one with id "7"
  // and name "A", the object becomes id "7", type "outlet", name "A". An item whose own objectId
  // matches gives only the name and ends the search; with no match at all the object holds just
  // the id.
  if (!object.is_object()) {
    object = Json{{"id", json::str(id)}};
    for (const Json &item : items) {
      if (idText(json::find(item, "objectId")) == id) {
        object["name"] = json::find(item, "objectName") ? *json::find(item, "objectName") : Json();
        break;
      }
      if (const Json *outlets = json::find(item, "outlets"); outlets && outlets->is_array()) {
        for (const Json &outlet : *outlets) {
          if (idText(json::find(outlet, "id")) == id) {
            object["type"] = "outlet";
            object["name"] = json::find(outlet, "name") ? *json::find(outlet, "name") : Json();
          }
        }
      }
    }
  }
  // Everything the surface needs is copied into locals first, so the factory and its callbacks
  // hold values, a guard and a QPointer in place of the page itself.
  const QPointer<RuntimeBoardPage> self(this);
  work::EnterpriseWorkService *service = m_work;
  const async::Guard life = m_life.guard();
  const auto repository = m_repository;
  const OperationDeliveryServices services = m_setup.services;
  const std::function<bool()> isCurrent = m_setup.isCurrent;
  const QList<Json> records = m_records;
  async::Clock *clock = m_setup.clock;
  co_await openBusinessDetailSurface(this, [=]() -> QWidget * {
    DeviceRuntimeDetailInput input;
    input.object = object;
    input.runtimeItems = items;
    input.records = records;
    input.clock = clock;
    input.loadHistory = [service, life](QDateTime from, QDateTime to) -> QCoro::Task<QList<Json>> {
      // The service may be gone with the page, so an ended guard gives an empty history without
      // touching the pointer.
      if (!life) co_return QList<Json>();
      // Both ends keep their instant and are only restated at UTC+8: 00:30 UTC is passed as 08:30
      // at +08:00.
      co_return co_await enterpriseLoadFacilityRows(service, from.toOffsetFromUtc(8 * 3600), to.toOffsetFromUtc(8 * 3600),
                                                    life);
    };
    input.openRecord = [self, repository, services, isCurrent](const Json &record) {
      if (!self) return;
      // The coroutine lambda captures nothing and takes its values as parameters, which are stored
      // in its frame; captures would die with this temporary lambda while the detached task is
      // still suspended.
      async::runDetached([](QPointer<RuntimeBoardPage> page, Json record,
                            std::shared_ptr<records::EnterpriseOperationReports420Repository> repository,
                            OperationDeliveryServices services, std::function<bool()> isCurrent) -> QCoro::Task<> {
        if (!page || !page->m_board) co_return;
        (void)co_await openBusinessDetailSurface(page->m_board, [=] {
          return new OperationRecordDocumentPage(record, repository, services, isCurrent);
        });
      }(self, record, repository, services, isCurrent));
    };
    return new EnterpriseDeviceRuntimeDetail(std::move(input));
  });
}

}  // namespace veltro::business
