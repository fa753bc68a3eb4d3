/*
 * Builds the page that shows either the AI sensor section or the HJ 212 section and wires both to
 * one AiDeviceManagementState. User actions in the sections go to the state; the state answers
 * with its changed signal, and render() then hands its values back down to the section in view.
 * Loading starts once, after the first show, with whatever the scope function returns at that
 * moment; later account notices go through accountChanged(). makeAiDeviceManagementPage() binds
 * the scope, client, dialog and map callbacks to the app context, and openAiDeviceDetailDialog()
 * runs a device's dialog without waiting for it to close.
 */
#include "devices/screens/ai_device_management_page.h"

#include "devices/widgets/ai_device_panes.h"

#include "app_context.h"
#include "account/providers/auth_provider.h"
#include "foundation/async/guarded.h"
#include "devices/screens/devices_screens_log.h"
#include "devices/widgets/ai_device_detail_dialog.h"
#include "devices/models/ai_device_map_document.h"
#include "devices/screens/ai_device_map_content.h"
#include "devices/widgets/ai_device_map_hosts.h"
#include "devices/widgets/ai_device_section.h"
#include "devices/widgets/hj212_device_monitoring_section.h"
#include "kit/dialog_host.h"
#include "kit/segmented_button.h"
#include "kit/shown_page_stack.h"
#include "kit/tokens.h"

#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace veltro::devices {

using monitoring::AiDeviceListItem;

AiDeviceManagementPage::AiDeviceManagementPage(Options options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options)) {
  setObjectName(QStringLiteral("ai-device-management-page"));
  m_state = new AiDeviceManagementState(m_options.clients, this);

  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  QScrollArea *scroll = nullptr;
  QWidget *body = this;
  if (m_options.scrolls) {
    scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("ai-device-page-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    root->addWidget(scroll);
    body = new QWidget(scroll);
  }
  // A widget can hold just one layout, so when the page itself is the body its root layout doubles
  // as the column; only the separate body inside the scroll area gets a layout of its own.
  auto *column = body == this ? root : new QVBoxLayout(body);
  column->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace16, kit::tokens::kSpace16,
                             kit::tokens::kSpace16);
  column->setSpacing(kit::tokens::kSpace12);

  m_protocol = new kit::SegmentedButton(body);
  m_protocol->setObjectName(QStringLiteral("ai-device-protocol"));
  m_protocol->setShowSelectedIcon(false);
  m_protocol->setSegments({{QStringLiteral("veltro"), QStringLiteral("岚枢A"), {}, {}, true},
                           {QStringLiteral("hj212"), QStringLiteral("212 监测"), {}, {}, true}});
  m_protocol->setSelected({QStringLiteral("veltro")});
  // value(0) gives an empty string for an empty selection, so anything but "hj212" leads back to
  // the veltro view.
  connect(m_protocol, &kit::SegmentedButton::selectionChanged, this, [this](const QStringList &selected) {
    m_state->setProtocolView(selected.value(0) == u"hj212" ? DeviceProtocolView::hj212 : DeviceProtocolView::veltro);
  });
  column->addWidget(m_protocol, 0, Qt::AlignLeft);

  m_views = new kit::ShownPageStack(body);
  m_section = new AiDeviceSection(m_views);
  m_hj212 = new Hj212DeviceMonitoringSection(m_views);
  m_views->addWidget(m_section);
  m_views->addWidget(m_hj212);
  column->addWidget(m_views, 1);
  // Done after the column is filled: QScrollArea wants the widget's layout in place before
  // setWidget, and it takes ownership of the body here.
  if (scroll) scroll->setWidget(body);
  // The map mode: the web map when configured, the static preview otherwise.
  if (m_options.makeMap) {
    // The device map body, which loads and follows the account itself; the page's refresh of the
    // map mode reloads it.
    m_mapContent = m_options.makeMap();
    m_section->setMapView(m_mapContent);
    // The loader is kept by the state, so it holds the map body through a QPointer and does
    // nothing once the body is gone. It also waits until the body reports itself started, which
    // leaves the first load to the body.
    const QPointer<AiDeviceMapContent> content(m_mapContent);
    m_state->setMapLoader([content] {
      if (content && content->isStarted()) content->state().loadMapData();
    });
  } else {
    // m_map is set in this branch alone, and render() feeds the container only when it is set.
    // With makeMap the body reads its own data, so the page state's points are not drawn twice.
    m_map = new AiDeviceMapContainer();
    m_section->setMapView(m_map);
  }

  connect(m_section, &AiDeviceSection::searchChanged, m_state, &AiDeviceManagementState::_onSearchChanged);
  connect(m_section, &AiDeviceSection::viewModeChanged, m_state, &AiDeviceManagementState::setViewMode);
  connect(m_section, &AiDeviceSection::compareModeToggled, m_state, &AiDeviceManagementState::_toggleCompareMode);
  connect(m_section, &AiDeviceSection::deviceChosen, this, [this](const QString &key) {
    const AiDeviceListItem *device = m_state->_deviceByKey(key);
    if (!device) return;
    // Copied out of the pointer before the state is called, so the argument does not depend on the
    // state's own storage while the choice is being applied.
    const AiDeviceListItem chosen = *device;
    if (m_state->compareMode()) {
      m_state->_toggleCompareDevice(chosen);
    } else {
      m_state->_selectDevice(chosen);
    }
  });
  connect(m_section, &AiDeviceSection::detailRequested, this, [this](const QString &key) {
    const AiDeviceListItem *device = m_state->_deviceByKey(key);
    if (device && m_options.openDetail) m_options.openDetail(this, *device);
  });
  // The one path that runs from the state back into the search field; the typed text travels the
  // other way through searchChanged.
  connect(m_state, &AiDeviceManagementState::searchTextReset, m_section, &AiDeviceSection::setSearchText);
  connect(m_hj212, &Hj212DeviceMonitoringSection::retryRequested, this, [this] { m_state->_fetchHj212Dashboard(); });
  connect(m_hj212, &Hj212DeviceMonitoringSection::stationChosen, m_state, &AiDeviceManagementState::_selectHj212Device);
  connect(m_hj212, &Hj212DeviceMonitoringSection::modelChosen, m_state, &AiDeviceManagementState::_selectHj212Model);
  connect(m_state, &AiDeviceManagementState::changed, this, &AiDeviceManagementPage::render);
  // Drawn once by hand, since the state has not yet emitted changed to this page and the widgets
  // would otherwise stand without inputs.
  render();
}

AiDeviceManagementPage::~AiDeviceManagementPage() {
  // The focus leaves with the page; the state (a child) stops its timer as it goes.
  if (QWidget *focused = focusWidget()) focused->clearFocus();
}

void AiDeviceManagementPage::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Qt sends a show event each time the page comes back into view, for example on a tab change.
  // The flag is set before the timer is queued, so a second show in between cannot queue another
  // start.
  if (m_started) return;
  m_started = true;
  // Nothing is fetched before the first frame.
  QTimer::singleShot(0, this, [this] {
    if (m_options.scope) m_state->start(m_options.scope());
  });
}

void AiDeviceManagementPage::accountChanged() {
  // A notice before the first show can be dropped: the start asks the scope function afresh and so
  // sees the newest account anyway.
  if (!m_started || !m_options.scope) return;
  m_state->_handleAuthChange(m_options.scope());
}

void AiDeviceManagementPage::render() {
  const AiDeviceManagementState &state = *m_state;
  const bool showSelector = state.isSignedIn() && shouldShowHj212ProtocolSelector(state.hj212Dashboard());
  m_protocol->setVisible(showSelector);
  const bool hj212 = state.protocolView() == DeviceProtocolView::hj212;
  m_protocol->setSelected({hj212 ? QStringLiteral("hj212") : QStringLiteral("veltro")});
  // Only the visible view gets inputs. The other one keeps its last picture until a render finds
  // it current, so a new input belongs on the matching side of this return.
  if (hj212) {
    m_views->setCurrentWidget(m_hj212);
    m_hj212->setInputs(state.hj212Dashboard(), state.isHj212Loading(), state.hj212ErrorMessage(),
                       state.selectedHj212Model());
    return;
  }
  m_views->setCurrentWidget(m_section);
  AiDeviceSectionInputs inputs;
  inputs.isAuthenticated = state.isSignedIn();
  inputs.hasOrganizationContext = state.contextId().has_value();
  inputs.devices = state.devices();
  inputs.filteredDevices = state.filteredDevices();
  inputs.selectedDevice = state.selectedDevice();
  inputs.chartData = state.selectedChartData();
  inputs.isLoading = state.isLoading();
  inputs.isChartLoading = state.isChartLoading();
  inputs.searchQuery = state.searchQuery();
  inputs.errorMessage = state.errorMessage();
  inputs.viewMode = state.viewMode();
  inputs.isCompareMode = state.compareMode();
  inputs.compareDeviceKeys = state.compareDeviceKeys();
  inputs.compareChartData = state.chartDataCache();
  inputs.compareLoadingKeys = state.compareLoadingKeys();
  m_section->setInputs(inputs);
  if (m_map) {
    // No document is built while the map data loads; the container gets an empty string together
    // with the loading flag.
    const QString html = state.isMapLoading() ? QString() : buildTiandituMapHtml(state.mapConfig(), state.mapPoints());
    m_map->setInputs(state.mapConfig(), state.mapPoints(), html, state.mapMessage(), state.isMapLoading());
  }
}

namespace {

QCoro::Task<> showDialog(QDialog *dialog) { co_await kit::DialogHost::exec(dialog); }

}  // namespace

AiDeviceDetailDialog *openAiDeviceDetailDialog(AiDeviceManagementPage *page, const AiDeviceListItem &device,
                                               std::function<std::optional<QString>()> currentIdentityContextId) {
  AiDeviceManagementState &state = page->state();
  AiDeviceDetailDialog::Inputs inputs;
  inputs.machineId = device.machineId;
  inputs.sensorId = device.sensorId;
  inputs.deviceName = device.name;
  inputs.client = state.apiService();
  // The identity at opening is stored beside a function that tells the identity now, so the dialog
  // can compare the two after an account change.
  inputs.identityContextId = state.contextId();
  inputs.currentIdentityContextId = std::move(currentIdentityContextId);
  auto *dialog = new AiDeviceDetailDialog(std::move(inputs), page);
  const QPointer<AiDeviceDetailDialog> open(dialog);
  const QPointer<AiDeviceManagementPage> alive(page);
  // Both pointers are guarded because the callback runs much later, when the dialog or the page
  // may already be destroyed. The dialog is closed first so that it does not cover the map.
  dialog->setShowOnMap([open, alive] {
    if (open) open->reject();
    if (alive) alive->state().setViewMode(QStringLiteral("map"));
  });
  // Runs detached, so the dialog is returned without waiting for its end and the caller can still
  // connect signals to it.
  async::runDetached(lcDevicesScreens, showDialog(dialog));
  return dialog;
}

AiDeviceManagementPage *makeAiDeviceManagementPage(AppContext &context, QWidget *parent, bool scrolls) {
  account::AuthProvider *auth = &context.auth();
  const QPointer<account::AuthProvider> alive(auth);
  AiDeviceManagementPage::Options options;
  // Asked again on each call instead of being stored. With the provider gone it returns a default
  // scope, and a provider that says authenticated but has no token counts as not signed in.
  options.scope = [alive]() {
    DeviceAccountScope scope;
    if (!alive) return scope;
    scope.token = alive->sessionToken();
    scope.signedIn = alive->status() == account::AuthStatus::authenticated && scope.token.has_value();
    // Blank ids do not count as a context: " 42 " becomes "42", while "   " trims to nothing and
    // leaves contextId as it was made.
    if (std::optional<QString> id = alive->organizations().currentOrganizationContextId()) {
      const QString trimmed = id->trimmed();
      if (!trimmed.isEmpty()) scope.contextId = trimmed;
    }
    return scope;
  };
  // Held as a plain pointer by the callbacks below, so the context has to outlive the page.
  AppContext *app = &context;
  options.clients = [app](const std::optional<QString> &token) { return app->apiClient(token); };
  options.openDetail = [alive](AiDeviceManagementPage *page, const AiDeviceListItem &device) {
    AiDeviceDetailDialog *dialog = openAiDeviceDetailDialog(
        page, device, [alive] { return alive ? alive->currentIdentityContextId() : std::nullopt; });
    // The dialog is the receiver, so Qt drops the connection when it is destroyed and no
    // disconnect is needed.
    if (alive) QObject::connect(alive.data(), &account::AuthProvider::changed, dialog, &AiDeviceDetailDialog::identityChanged);
  };
  // The plain auth pointer is enough here, since the page's constructor calls makeMap before this
  // function returns.
  options.makeMap = [app, auth] {
    AiDeviceMapContent::Options map = deviceMapOptions(*app);
    // Both sizes must be set before the content is made, because its constructor reads them once
    // for the maximum width and the fixed map height.
    map.maxWidth = 900;
    map.mapHeight = 300;
    auto *content = new AiDeviceMapContent(std::move(map));
    QObject::connect(auth, &account::AuthProvider::changed, content, &AiDeviceMapContent::accountChanged);
    return content;
  };
  options.scrolls = scrolls;
  auto *page = new AiDeviceManagementPage(std::move(options), parent);
  QObject::connect(auth, &account::AuthProvider::changed, page, &AiDeviceManagementPage::accountChanged);
  return page;
}

}  // namespace veltro::devices
