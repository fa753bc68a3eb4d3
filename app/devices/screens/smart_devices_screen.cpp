/*
 * Shows the smart device area as a stack of three levels: a notice once the identity is no longer
 * current, the detail page of one device, or the list with its segments and families. Methods
 * change the members first and then call render, which derives the visible page and the list
 * widgets from them. Device lists arrive through _load, where a generation number and a lifetime
 * guard drop answers that come too late. The scene map and rule pages are built on first use and
 * thrown away when setService brings another service.
 */
#include "devices/screens/smart_devices_screen.h"

#include "devices/screens/smart_scene_maps_screen.h"
#include "devices/screens/smart_scenes_screen.h"

#include "foundation/async/guarded.h"
#include "devices/models/smart_device_texts.h"
#include "devices/screens/smart_device_detail.h"
#include "devices/services/smart_device_log.h"
#include "devices/services/smart_device_service.h"
#include "devices/models/scene3d_messages.h"
#include "devices/widgets/scene3d_view.h"
#include "devices/widgets/smart_device_grid.h"
#include "kit/app_style.h"
#include "kit/chip.h"
#include "kit/chip_row.h"
#include "kit/icons.h"
#include "kit/keyboard.h"
#include "kit/segmented_button.h"
#include "kit/shown_page_stack.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace veltro::devices {

namespace {

// These strings are both the visible labels and the keys that m_segment and m_family are compared
// with, so callers of setSegment and setFamily have to pass exactly these texts. In render a text
// that matches neither of the first two falls through to the third page.
const QString kDevicesSegment = QStringLiteral("设备");
const QString kScenesSegment = QStringLiteral("场景图");
const QString kRulesSegment = QStringLiteral("联动");
const QString kPro = QStringLiteral("岚枢PRO");
const QString kAi = QStringLiteral("岚枢A");
const QString kFacility = QStringLiteral("治理设施");

// The label wraps and is centred, for notices that stand alone on an otherwise empty page.
QLabel *centredText(const QString &text, const QString &name, QWidget *parent) {
  auto *label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  kit::setTextStyle(label, kit::TextRole::BodyLarge);
  kit::setTextColor(label, QStringLiteral("onSurfaceVariant"));
  return label;
}

// The place of a page that comes with a later wave or another area: a plain notice until it is there.
QWidget *slotOrNotice(QWidget *page, const QString &name, const QString &notice, QWidget *parent) {
  // A page that already has an object name keeps it; one without a name takes the name of the
  // slot. With a null page the box takes that name, and the label inside gets the suffix "-empty".
  if (page) {
    page->setObjectName(page->objectName().isEmpty() ? name : page->objectName());
    return page;
  }
  auto *box = new QWidget(parent);
  box->setObjectName(name);
  auto *rows = new QVBoxLayout(box);
  rows->addWidget(centredText(notice, name + QStringLiteral("-empty"), box));
  return box;
}

}  // namespace

// The identity check is called without testing it first, so it must hold a callable. The two page
// factories may be empty, in which case their places show a notice.
SmartDevicesScreen::SmartDevicesScreen(SmartDeviceService *service, IsCurrent isCurrent, PageFactory aiDevices,
                                       PageFactory facilityDashboard, QWidget *parent)
    : QWidget(parent),
      m_service(service),
      m_isCurrent(std::move(isCurrent)),
      m_aiDevices(std::move(aiDevices)),
      m_facilityDashboard(std::move(facilityDashboard)) {
  setObjectName(QStringLiteral("smart-devices-screen"));
  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  m_pages = new QStackedWidget(this);
  root->addWidget(m_pages);
  m_notice = new QWidget(m_pages);
  auto *noticeRows = new QVBoxLayout(m_notice);
  noticeRows->addWidget(centredText(QStringLiteral("工作身份已切换，请重新打开智能设备"),
                                    QStringLiteral("smart-devices-identity-changed"), m_notice));
  m_pages->addWidget(m_notice);
  buildList();
  auto *refresh = new QShortcut(QKeySequence::Refresh, this);
  // The shortcut works only while the device segment is in view, with no detail page over it and
  // no load running.
  connect(refresh, &QShortcut::activated, this, [this] {
    if (!m_detail && m_segment == kDevicesSegment && !m_loading) async::runDetached(lcSmartDevices, _load());
  });
  // render needs the widgets from buildList, so it comes after it. It is also needed beside _load,
  // which returns before its own render when the identity is not current or there is no service.
  render();
  async::runDetached(lcSmartDevices, _load());
}

// Ends the guards held by suspended loads, so that a load resuming later stops at its first check
// instead of reading members that are gone.
SmartDevicesScreen::~SmartDevicesScreen() { m_life.next(); }

// Creates the list page once. The order in which pages are added to m_segments and m_families
// matters, because render picks them by index: devices, scenes, rules, and in the same way the
// three families.
void SmartDevicesScreen::buildList() {
  m_list = new QWidget(m_pages);
  m_list->setObjectName(QStringLiteral("smart-devices-list"));
  auto *listColumn = new QVBoxLayout(m_list);
  listColumn->setContentsMargins(0, 0, 0, 0);
  // One scroll area for the segments, the chips and the page under them: a page at its full height
  // scrolls them away on a low window instead of keeping its content under them.
  auto *scroll = new QScrollArea(m_list);
  scroll->setObjectName(QStringLiteral("smart-devices-scroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  listColumn->addWidget(scroll);
  auto *body = new QWidget(scroll);
  body->setObjectName(QStringLiteral("smart-devices-body"));
  auto *rows = new QVBoxLayout(body);
  rows->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace16, kit::tokens::kSpace16, kit::tokens::kSpace16);
  rows->setSpacing(kit::tokens::kSpace12);

  m_segmentButton = new kit::SegmentedButton(body);
  m_segmentButton->setObjectName(QStringLiteral("smart-devices-segments"));
  m_segmentButton->setSegments({{kDevicesSegment, kDevicesSegment, {}, QStringLiteral("smart-devices-segment-devices")},
                                {kScenesSegment, kScenesSegment, {}, QStringLiteral("smart-devices-segment-scenes")},
                                {kRulesSegment, kRulesSegment, {}, QStringLiteral("smart-devices-segment-rules")}});
  m_segmentButton->setShowSelectedIcon(false);
  m_segmentButton->setSelected({m_segment});
  m_segmentButton->setMaximumWidth(kit::tokens::kSmartDevicesSegmentButtonMaxWidth);
  // setSegment returns at once for the segment already shown, so setting the selection again from
  // render cannot lead to a loop.
  connect(m_segmentButton, &kit::SegmentedButton::selectionChanged, this, [this](const QStringList &selected) {
    if (!selected.isEmpty()) setSegment(selected.first());
  });
  rows->addWidget(m_segmentButton, 0, Qt::AlignLeft);

  m_segments = new kit::ShownPageStack(body);
  rows->addWidget(m_segments, 1);

  // "设备": the family chips and their pages.
  auto *devicesPane = new QWidget(m_segments);
  auto *deviceRows = new QVBoxLayout(devicesPane);
  deviceRows->setContentsMargins(0, 0, 0, 0);
  deviceRows->setSpacing(kit::tokens::kSpace12);
  m_chips = new kit::ChipRow(devicesPane);
  m_chips->setObjectName(QStringLiteral("smart-devices-families"));
  m_chips->setSelectionMode(kit::ChipRow::SelectionMode::Single);
  // One family stays selected at all times, as render needs one to choose a page.
  m_chips->setEmptySelectionAllowed(false);
  m_chips->addChip(kit::Chip::Kind::Choice, kPro, kPro, QStringLiteral("smart-devices-family-pro"));
  m_chips->addChip(kit::Chip::Kind::Choice, kAi, kAi, QStringLiteral("smart-devices-family-ai"));
  m_chips->addChip(kit::Chip::Kind::Choice, kFacility, kFacility, QStringLiteral("smart-devices-family-facility"));
  m_chips->setSelectedValues({m_family});
  connect(m_chips, &kit::ChipRow::selectionChanged, this, [this] {
    const QVariantList selected = m_chips->selectedValues();
    if (!selected.isEmpty()) setFamily(selected.first().toString());
  });
  deviceRows->addWidget(m_chips);
  m_families = new kit::ShownPageStack(devicesPane);
  deviceRows->addWidget(m_families, 1);

  auto *overview = new QWidget(m_families);
  overview->setObjectName(QStringLiteral("smart-devices-overview"));
  auto *overviewRows = new QVBoxLayout(overview);
  overviewRows->setContentsMargins(0, 0, 0, 0);
  overviewRows->setSpacing(kit::tokens::kSpace8);
  auto *header = new QHBoxLayout();
  auto *title = new QLabel(QStringLiteral("设备概览"), overview);
  title->setObjectName(QStringLiteral("smart-devices-overview-title"));
  kit::setTextStyle(title, kit::TextRole::TitleMedium);
  header->addWidget(title, 1);
  m_refresh = new QToolButton(overview);
  m_refresh->setObjectName(QStringLiteral("smart-devices-refresh"));
  m_refresh->setIcon(kit::lineIcon(kit::Icon::Refresh, kit::Theme::current().colors().onSurfaceVariant, 20));
  kit::setStyleVariant(m_refresh, QStringLiteral("icon"));
  m_refresh->setToolTip(QStringLiteral("刷新设备列表"));
  m_refresh->setAccessibleName(QStringLiteral("刷新设备列表"));
  connect(m_refresh, &QToolButton::clicked, this, [this] { async::runDetached(lcSmartDevices, _load()); });
  header->addWidget(m_refresh);
  overviewRows->addLayout(header);
  m_progress = new QProgressBar(overview);
  m_progress->setObjectName(QStringLiteral("smart-devices-progress"));
  // A range from 0 to 0 makes the bar a busy indicator without a percentage, since the length of a
  // load is not known.
  m_progress->setRange(0, 0);
  m_progress->setTextVisible(false);
  m_progress->setFixedHeight(kit::tokens::kLinearProgressHeight);
  overviewRows->addWidget(m_progress);
  m_errorLabel = new QLabel(overview);
  m_errorLabel->setObjectName(QStringLiteral("smart-devices-error"));
  m_errorLabel->setWordWrap(true);
  kit::setTextColor(m_errorLabel, QStringLiteral("error"));
  overviewRows->addWidget(m_errorLabel);
  m_empty = centredText(QStringLiteral("当前身份暂无岚枢PRO设备"), QStringLiteral("smart-devices-empty"), overview);
  overviewRows->addWidget(m_empty);
  // The model belongs to the screen and stays the same; render only replaces its entries.
  m_model = new SmartDeviceGridModel(this);
  m_grid = new SmartDeviceGridView(overview);
  m_grid->setObjectName(QStringLiteral("smart-devices-grid"));
  m_grid->setModel(m_model);
  connect(m_grid, &SmartDeviceGridView::deviceChosen, this, &SmartDevicesScreen::select);
  overviewRows->addWidget(m_grid, 1);
  m_families->addWidget(overview);

  // Both an empty factory and a factory that returns null end in the notice.
  m_aiSlot = slotOrNotice(m_aiDevices ? m_aiDevices(m_families) : nullptr, QStringLiteral("smart-devices-ai-page"),
                          QStringLiteral("岚枢A设备页暂未开放"), m_families);
  m_families->addWidget(m_aiSlot);
  auto *facilityScroll = new QScrollArea(m_families);
  facilityScroll->setObjectName(QStringLiteral("smart-devices-facility-scroll"));
  facilityScroll->setWidgetResizable(true);
  facilityScroll->setFrameShape(QFrame::NoFrame);
  m_facilitySlot = slotOrNotice(m_facilityDashboard ? m_facilityDashboard(facilityScroll) : nullptr,
                                QStringLiteral("smart-devices-facility-page"), QStringLiteral("治理设施看板暂未开放"),
                                facilityScroll);
  facilityScroll->setWidget(m_facilitySlot);
  m_families->addWidget(facilityScroll);
  m_segments->addWidget(devicesPane);

  // The scene maps: made when the segment is first shown, anew for every service.
  m_mapsSlot = new QWidget(m_segments);
  m_mapsSlot->setObjectName(QStringLiteral("smart-devices-scenes"));
  auto *mapsLayout = new QVBoxLayout(m_mapsSlot);
  mapsLayout->setContentsMargins(0, 0, 0, 0);
  m_segments->addWidget(m_mapsSlot);
  // The linkage rules: made when the segment is first shown, anew for every service.
  m_rulesSlot = new QWidget(m_segments);
  m_rulesSlot->setObjectName(QStringLiteral("smart-devices-rules"));
  auto *rulesLayout = new QVBoxLayout(m_rulesSlot);
  rulesLayout->setContentsMargins(0, 0, 0, 0);
  m_segments->addWidget(m_rulesSlot);
  scroll->setWidget(body);
  m_pages->addWidget(m_list);
}

// The new pointer is stored first because showRules and showMaps build their pages from m_service.
// What came from the old service is then dropped: both pages, the device list, the error and the
// detail page.
void SmartDevicesScreen::setService(SmartDeviceService *service) {
  if (service == m_service) return;
  m_service = service;
  // A new service gives a new rule page with fresh state.
  if (m_rulesScroll) {
    // m_rulesScroll and m_rules point to the same widget, so it is deleted once and both pointers
    // are cleared. showRules would otherwise return early and build nothing.
    m_rulesScroll->deleteLater();
    m_rulesScroll = nullptr;
    m_rules = nullptr;
  }
  if (m_segment == kRulesSegment) showRules();
  if (m_maps) {
    m_maps->deleteLater();
    m_maps = nullptr;
  }
  if (m_segment == kScenesSegment) showMaps();
  // Makes an answer still on its way from the old service outdated, so it cannot fill the cleared
  // list.
  ++m_generation;
  m_devices.clear();
  m_loaded = false;
  // The outdated load returns without resetting this flag, so it has to be cleared here or the
  // list would look busy and loadIfIdle would do nothing.
  m_loading = false;
  m_error.reset();
  closeDetail();
  render();
  // On the scene segment the list is not needed yet; setSegment loads it on the change to the
  // device segment, because m_loaded is false.
  if (m_segment != kScenesSegment) async::runDetached(lcSmartDevices, _load());
}

// Asks the identity check again through render and so brings up the notice after a switch; it
// requests no data.
void SmartDevicesScreen::refreshCurrent() { render(); }

// The page of the new segment is built before render brings it to the front. The list is requested
// only when it has not been loaded yet, so moving between segments does not reload it each time.
void SmartDevicesScreen::setSegment(const QString &segment) {
  if (segment == m_segment) return;
  m_segment = segment;
  if (segment == kRulesSegment) showRules();
  if (segment == kScenesSegment) showMaps();
  render();
  if (segment == kDevicesSegment) loadIfIdle();
}

namespace {

// The scene map page's 3D view: the one web view of the scene, kept for the page's life.
class Scene3dViewSurface : public Scene3dSurface {
 public:
  // Adapts Scene3dView to the interface that the scene map page works with. The callbacks are
  // copied into the connections and may be empty.
  Scene3dViewSurface(QWidget *parent, Scene3dCallbacks callbacks) : Scene3dSurface(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Scene3dView::Inputs initial;
    // The view starts inactive and takes its active state from the first call of present.
    initial.active = false;
    m_view = new Scene3dView(std::move(initial), this);
    layout->addWidget(m_view);
    QObject::connect(m_view, &Scene3dView::selected, this, [onSelect = callbacks.onSelect](const QString &id) {
      // A null string from the view means that nothing is selected and becomes an empty optional;
      // an id that is empty but not null is passed on as it is.
      if (onSelect) onSelect(id.isNull() ? std::nullopt : std::optional<QString>(id));
    });
    QObject::connect(m_view, &Scene3dView::unavailable, this, [onUnavailable = callbacks.onUnavailable] {
      if (onUnavailable) onUnavailable();
    });
  }

  // Hands the view a complete new set of inputs each time. The scene is copied before its layout
  // is moved through the filter for areas without a size, so the caller's inputs stay unchanged.
  void present(const Scene3dViewInputs &inputs) override {
    Scene3dView::Inputs shown;
    shown.scene = inputs.scene;
    shown.scene.layout = scene3dWithoutUnsizedAreas(std::move(shown.scene.layout));
    shown.selectedId = inputs.selectedId;
    shown.active = inputs.active;
    shown.interactive = inputs.interactive;
    shown.interior = inputs.interior;
    shown.resetRevision = inputs.resetRevision;
    shown.linkage = inputs.linkage;
    m_view->update(std::move(shown));
  }

 private:
  Scene3dView *m_view = nullptr;
};

}  // namespace

void SmartDevicesScreen::showRules() {
  // Keeps a single rule page per service. Without a service the slot stays empty, and setService
  // calls this again once there is one.
  if (m_rules || !m_service) return;
  m_rules = new SmartScenesScreen(*m_service, m_isCurrent, m_rulesSlot);
  m_rulesSlot->layout()->addWidget(m_rules);
  m_rulesScroll = m_rules;
}

void SmartDevicesScreen::showMaps() {
  if (m_maps || !m_service) return;
  m_maps = new SmartSceneMapsScreen(*m_service, m_isCurrent, m_mapsSlot);
  // The map page receives a factory instead of a finished view, which leaves the moment of
  // creating the 3D view to that page.
  m_maps->setScene3dFactory([](QWidget *parent, Scene3dCallbacks callbacks) -> Scene3dSurface * {
    return new Scene3dViewSurface(parent, std::move(callbacks));
  });
  // Opening or closing a scene changes whether the segment button may be seen, and render decides
  // that.
  connect(m_maps, &SmartSceneMapsScreen::sceneOpenChanged, this, &SmartDevicesScreen::render);
  m_mapsSlot->layout()->addWidget(m_maps);
}

// Changes only which family page is shown; no load is started.
void SmartDevicesScreen::setFamily(const QString &family) {
  m_family = family;
  render();
}

void SmartDevicesScreen::loadIfIdle() {
  // m_loaded stays false when the first load fails, so the next visit to the segment tries again.
  // After one success the visits no longer load by themselves.
  if (!m_loaded && !m_loading) async::runDetached(lcSmartDevices, _load());
}

// Each call takes the next generation, and only the newest may write its result. If load 4 is
// running when the way back from a detail page starts load 5, the answer to 4 finds m_generation
// at 5 and is dropped, and load 5 ends the busy state.
QCoro::Task<> SmartDevicesScreen::_load() {
  if (!m_isCurrent() || !m_service) co_return;
  const quint64 generation = ++m_generation;
  const auto guard = m_life.guard();
  m_loading = true;
  m_error.reset();
  render();
  try {
    QList<SmartDevice> devices = co_await m_service->devices();
    // The guard is tested first because the other two conditions read members, which is only
    // allowed while the screen exists.
    if (!guard || m_generation != generation || !m_isCurrent()) co_return;
    m_devices = std::move(devices);
    m_loaded = true;
    m_loading = false;
    // The wanted id is emptied before select runs, so one request opens the device once. An id
    // that is not in the list has no effect.
    if (!m_wantedDevice.isEmpty()) select(std::exchange(m_wantedDevice, QString()));
  } catch (...) {
    if (!guard || m_generation != generation || !m_isCurrent()) co_return;
    const std::exception_ptr error = std::current_exception();
    m_loading = false;
    m_error = QStringLiteral("岚枢PRO暂时无法加载，请重试");
    // After lost access the old devices are removed from the list. With other errors they stay,
    // and the cards are shown together with the message.
    if (smartAccessLost(error)) {
      m_devices.clear();
      m_error = QStringLiteral("当前身份暂时无法查看这些设备");
    }
  }
  render();
}

// Opens the first device with this id and does nothing for an unknown one. Closing the previous
// page first means that there is never more than one detail page in the stack.
void SmartDevicesScreen::select(const QString &deviceId) {
  if (!m_isCurrent() || !m_service) return;
  for (const SmartDevice &device : m_devices) {
    if (device.deviceId != deviceId) continue;
    closeDetail();
    // The control that opened the device (its tile) gets the focus back when the list shows again.
    const QWidget *focus = QApplication::focusWidget();
    // The opener is remembered by object name and not by pointer, because the widget may no longer
    // exist when the user comes back. The name stays empty when the focus was outside the list.
    const QString openerKey = focus && m_list->isAncestorOf(focus) ? focus->objectName() : QString();
    m_detail = new SmartDeviceDetail(device, m_service, QStringLiteral("返回设备列表"), true, m_isCurrent, m_pages);
    connect(m_detail, &SmartDeviceDetail::backRequested, this, [this, openerKey] {
      // This has to be read before closeDetail clears m_detail. The focus is moved only if it was
      // inside the detail page, and only after render has made the list visible again.
      const bool hadFocus = m_detail && m_detail->isAncestorOf(QApplication::focusWidget());
      closeDetail();
      render();
      if (hadFocus && !openerKey.isEmpty()) {
        kit::returnFocusToOpener(m_list, openerKey);
      } else if (hadFocus) {
        kit::focusInitial(m_list);
      }
      async::runDetached(lcSmartDevices, _load());
    });
    // The device is captured by copy, so the signal carries it as it was when the page opened,
    // even if the list has been reloaded since.
    connect(m_detail, &SmartDeviceDetail::firmwareRequested, this, [this, device] { Q_EMIT firmwareRequested(device); });
    m_pages->addWidget(m_detail);
    render();
    return;
  }
}

void SmartDevicesScreen::openDevice(const QString &deviceId) {
  if (deviceId.isEmpty()) return;
  // While the list is missing or being loaded the id is only noted, and _load opens it on success.
  // A second call before that replaces the first id.
  if (!m_loaded || m_loading) {
    m_wantedDevice = deviceId;
    loadIfIdle();
    return;
  }
  select(deviceId);
}

void SmartDevicesScreen::closeDetail() {
  if (!m_detail) return;
  // removeWidget only takes the page out of the stack and does not delete it. Deletion waits for
  // the event loop because this also runs inside the page's own backRequested signal. Callers
  // render afterwards to settle which page is in front.
  m_pages->removeWidget(m_detail);
  m_detail->deleteLater();
  m_detail = nullptr;
}

// Brings the widgets in line with the members. The identity notice goes before an open detail
// page, and that goes before the list. While one of the first two is shown the list is not
// updated, so closing the detail page has to be followed by another call.
void SmartDevicesScreen::render() {
  if (!m_isCurrent()) {
    m_pages->setCurrentWidget(m_notice);
    return;
  }
  if (m_detail) {
    m_pages->setCurrentWidget(m_detail);
    return;
  }
  m_pages->setCurrentWidget(m_list);
  // An open scene page is a level of its own, with its own back: the segments are not part of it.
  m_segmentButton->setVisible(!(m_segment == kScenesSegment && m_maps && m_maps->runtime()));
  m_segmentButton->setSelected({m_segment});
  // The numbers follow the order of addWidget in buildList; a new page has to be added in both
  // places.
  m_segments->setCurrentIndex(m_segment == kDevicesSegment ? 0 : m_segment == kScenesSegment ? 1 : 2);
  m_chips->setSelectedValues({m_family});
  m_families->setCurrentIndex(m_family == kPro ? 0 : m_family == kAi ? 1 : 2);

  m_refresh->setEnabled(!m_loading);
  m_progress->setVisible(m_loading);
  m_errorLabel->setVisible(m_error.has_value());
  m_errorLabel->setText(m_error.value_or(QString()));
  // The empty text needs a finished load without an error, so it does not appear beside the busy
  // bar or an error message.
  m_empty->setVisible(!m_loading && !m_error && m_devices.isEmpty());

  // A card shows the state the service last read for its device when there is one.
  const QDateTime now = m_service ? m_service->clock().nowUtc() : QDateTime::currentDateTimeUtc();
  QList<SmartDeviceCard> cards;
  cards.reserve(m_devices.size());
  for (const SmartDevice &device : m_devices) {
    const std::optional<SmartDevice> cached = m_service ? m_service->cachedDevice(device.deviceId) : std::nullopt;
    // The reference points either into cached or into the list entry, without copying. cached has
    // to stay alive until the lines below are built.
    const QList<SmartMeasurement> &measurements = cached ? cached->measurements : device.measurements;
    SmartDeviceCard card{device.deviceId, device.name, smartCardStatus(device), {}};
    // A card takes the first three measurements at most: five give three lines, one gives one, and
    // none leaves the card without lines.
    for (qsizetype i = 0; i < std::min<qsizetype>(3, measurements.size()); ++i) {
      card.lines << smartCardMeasurementLine(measurements[i], now);
    }
    cards.append(card);
  }
  m_model->setEntries(cards);
  m_grid->setVisible(!m_devices.isEmpty());
}

}  // namespace veltro::devices
