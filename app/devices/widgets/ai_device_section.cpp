/*
 * Builds all pages of the section once, then lets setInputs choose one path through the nested
 * stacks: signed out, map, loading, message, or chips with a pane. User actions leave as signals
 * and do not touch m_inputs, so the view changes only when the owner answers with new inputs.
 * setInputs stores the inputs first because renderChips and renderPanes read them from m_inputs.
 * Chips and panes are reconciled with what is already there instead of being rebuilt.
 */
#include "devices/widgets/ai_device_section.h"

#include "devices/widgets/ai_device_panes.h"
#include "devices/widgets/device_view_elements.h"
#include "kit/app_inline_search.h"
#include "kit/button.h"
#include "kit/flow_layout.h"
#include "kit/progress_ring.h"
#include "kit/segmented_button.h"
#include "kit/shown_page_stack.h"
#include "kit/app_style.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "kit/transitions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace veltro::devices {

using monitoring::AiDeviceListItem;

namespace {
constexpr int kPaneFadeMs = 220;
}  // namespace

AiDeviceSection::AiDeviceSection(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ai-device-section"));
  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  m_states = new kit::ShownPageStack(this);
  root->addWidget(m_states);

  m_signedOut = new QLabel(QStringLiteral("请先登录以查看设备"), m_states);
  m_signedOut->setObjectName(QStringLiteral("ai-device-signed-out"));
  m_signedOut->setAlignment(Qt::AlignCenter);
  kit::setTextColor(m_signedOut, QStringLiteral("onSurfaceVariant"));
  m_states->addWidget(m_signedOut);

  m_body = new QWidget(m_states);
  auto *column = new QVBoxLayout(m_body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace12);
  m_search = new kit::AppInlineSearch(QStringLiteral("搜索设备"), [this](const QString &text) { Q_EMIT searchChanged(text); },
                                      m_body);
  m_search->setObjectName(QStringLiteral("ai-device-search"));
  column->addWidget(m_search);

  auto *bar = new QHBoxLayout();
  bar->setSpacing(kit::tokens::kSpace12);
  m_viewMode = new kit::SegmentedButton(m_body);
  m_viewMode->setObjectName(QStringLiteral("ai-device-view-mode"));
  m_viewMode->setShowSelectedIcon(false);
  m_viewMode->setSegments({{QStringLiteral("list"), QStringLiteral("列表"), {}, {}, true},
                           {QStringLiteral("map"), QStringLiteral("地图"), {}, {}, true}});
  m_viewMode->setSelected({QStringLiteral("list")});
  // An empty selection is reported as "list", so the signal carries a mode even then.
  connect(m_viewMode, &kit::SegmentedButton::selectionChanged, this,
          [this](const QStringList &selected) { Q_EMIT viewModeChanged(selected.value(0, QStringLiteral("list"))); });
  bar->addWidget(m_viewMode, 1, Qt::AlignLeft);
  m_compare = new kit::Button(QStringLiteral("设备对比"), kit::ButtonVariant::Text, m_body);
  m_compare->setObjectName(QStringLiteral("ai-device-compare"));
  // Signal to signal: the button's text and variant stay as they are until setInputs brings the
  // new isCompareMode.
  connect(m_compare, &QPushButton::clicked, this, &AiDeviceSection::compareModeToggled);
  m_compare->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  bar->addWidget(m_compare);
  column->addLayout(bar);

  m_modeStack = new kit::ShownPageStack(m_body);
  column->addWidget(m_modeStack, 1);

  m_listStates = new kit::ShownPageStack(m_modeStack);
  m_listLoading = new QWidget(m_listStates);
  m_listLoading->setObjectName(QStringLiteral("ai-device-list-loading"));
  auto *loadingLayout = new QVBoxLayout(m_listLoading);
  loadingLayout->addWidget(new kit::ProgressRing(32, m_listLoading), 0, Qt::AlignCenter);
  m_listMessage = new QLabel(m_listStates);
  m_listMessage->setObjectName(QStringLiteral("ai-device-list-message"));
  m_listMessage->setAlignment(Qt::AlignCenter);
  m_listMessage->setWordWrap(true);
  m_listContent = new QWidget(m_listStates);
  auto *content = new QVBoxLayout(m_listContent);
  content->setContentsMargins(0, 0, 0, 0);
  content->setSpacing(kit::tokens::kSpace12);
  m_chipArea = new QWidget(m_listContent);
  m_chipArea->setObjectName(QStringLiteral("ai-device-chips"));
  m_chipFlow = new kit::FlowLayout(m_chipArea, 7, 7);
  m_chipFlow->setContentsMargins(0, 0, 0, 0);
  content->addWidget(m_chipArea);
  m_noMatch = new QLabel(QStringLiteral("未找到匹配设备"), m_listContent);
  m_noMatch->setObjectName(QStringLiteral("ai-device-no-match"));
  kit::setTextColor(m_noMatch, QStringLiteral("onSurfaceVariant"));
  content->addWidget(m_noMatch);
  // A layout of its own, so panes added later land between the no-match label and the stretch
  // instead of after the stretch.
  m_paneSlot = new QVBoxLayout();
  m_paneSlot->setContentsMargins(0, 0, 0, 0);
  content->addLayout(m_paneSlot);
  // Takes up the spare height, which keeps the chips and the pane at the top.
  content->addStretch(1);
  m_listStates->addWidget(m_listLoading);
  m_listStates->addWidget(m_listMessage);
  m_listStates->addWidget(m_listContent);
  m_modeStack->addWidget(m_listStates);

  m_mapHolder = new QWidget(m_modeStack);
  m_mapHolder->setObjectName(QStringLiteral("ai-device-map-holder"));
  auto *mapLayout = new QVBoxLayout(m_mapHolder);
  mapLayout->setContentsMargins(0, 0, 0, 0);
  m_modeStack->addWidget(m_mapHolder);
  m_states->addWidget(m_body);
  // Applies the default inputs, which show the signed-out page. It has to come last, since
  // setInputs uses the widgets built above.
  setInputs(m_inputs);
}

// Expects a non-null view and one call: a second view would be added below the first, not put in
// its place.
void AiDeviceSection::setMapView(QWidget *mapView) {
  mapView->setParent(m_mapHolder);
  m_mapHolder->layout()->addWidget(mapView);
}

void AiDeviceSection::setSearchText(const QString &text) {
  // Skips the write when the field already holds this text, so handing back what the user just
  // typed leaves the field alone.
  if (m_search->text() != text) m_search->setText(text);
}

// Reads the layout and not m_chips, because the hash has no order while the layout follows
// filteredDevices.
QList<DeviceChip *> AiDeviceSection::chips() const {
  QList<DeviceChip *> list;
  for (int i = 0; i < m_chipFlow->count(); ++i) {
    if (auto *chip = qobject_cast<DeviceChip *>(m_chipFlow->itemAt(i)->widget())) list.append(chip);
  }
  return list;
}

// Each early return leaves the pages it skips as they were, so old chips and panes stay alive
// behind the map or the signed-out page and are updated the next time the list content is reached.
void AiDeviceSection::setInputs(const AiDeviceSectionInputs &inputs) {
  m_inputs = inputs;
  if (!inputs.isAuthenticated) {
    m_states->setCurrentWidget(m_signedOut);
    return;
  }
  m_states->setCurrentWidget(m_body);
  // Any value other than "map" counts as the list.
  const bool map = inputs.viewMode == u"map";
  // Sets the switch from the inputs, so it agrees with the page shown even if the owner did not
  // follow the user's click.
  m_viewMode->setSelected({map ? QStringLiteral("map") : QStringLiteral("list")});
  m_compare->setVisible(!map);
  m_compare->setText(inputs.isCompareMode ? QStringLiteral("完成") : QStringLiteral("设备对比"));
  m_compare->setVariant(inputs.isCompareMode ? kit::ButtonVariant::Tonal : kit::ButtonVariant::Text);
  if (map) {
    m_modeStack->setCurrentWidget(m_mapHolder);
    return;
  }
  m_modeStack->setCurrentWidget(m_listStates);
  // The ring appears only while there is nothing to show; a reload with devices present keeps the
  // chips and the pane on screen.
  if (inputs.isLoading && inputs.devices.isEmpty()) {
    m_listStates->setCurrentWidget(m_listLoading);
    return;
  }
  // An error takes over the page only when the list is empty. With devices present it reaches the
  // chart pane as a flag instead.
  if (inputs.devices.isEmpty()) {
    if (inputs.errorMessage) {
      m_listMessage->setText(*inputs.errorMessage);
      kit::setTextColor(m_listMessage, QStringLiteral("error"));
    } else {
      m_listMessage->setText(inputs.hasOrganizationContext ? QStringLiteral("当前组织暂无设备") : QStringLiteral("暂无设备"));
      kit::setTextColor(m_listMessage, QStringLiteral("onSurfaceVariant"));
    }
    m_listStates->setCurrentWidget(m_listMessage);
    return;
  }
  m_listStates->setCurrentWidget(m_listContent);
  renderChips();
  renderPanes();
}

void AiDeviceSection::renderChips() {
  // The no-match label needs both a search text and an empty result. Without a search text an
  // empty filtered list just leaves the chip area empty.
  const bool showChips = !m_inputs.filteredDevices.isEmpty() || m_inputs.searchQuery.isEmpty();
  m_chipArea->setVisible(showChips);
  m_noMatch->setVisible(!showChips);
  // Keep chips by key: remove those gone, add new ones, then lay them out in the list's order.
  QSet<QString> wanted;
  for (const AiDeviceListItem &device : m_inputs.filteredDevices) wanted.insert(device.key());
  // erase returns the next iterator, so ++it belongs only to the branch that keeps the chip.
  for (auto it = m_chips.begin(); it != m_chips.end();) {
    if (!wanted.contains(it.key())) {
      m_chipFlow->removeWidget(it.value());
      it.value()->hide();
      // This can run inside a chip's own clicked signal when the owner answers deviceChosen with
      // setInputs at once, so the chip must outlive the call. It is hidden first because deletion
      // waits for the event loop.
      it.value()->deleteLater();
      it = m_chips.erase(it);
    } else {
      ++it;
    }
  }
  // Deletes only the layout items; the chips live on as children of m_chipArea. Adding them again
  // below gives the new order: with A, B shown and B, A wanted, the same two chips end up as B, A.
  for (int i = m_chipFlow->count() - 1; i >= 0; --i) delete m_chipFlow->takeAt(i);
  for (const AiDeviceListItem &device : m_inputs.filteredDevices) {
    const QString key = device.key();
    DeviceChip *chip = m_chips.value(key);
    if (!chip) {
      chip = new DeviceChip(device.name, device.status, m_chipArea);
      chip->setObjectName(QStringLiteral("ai-device-chip-") + key);
      // Connected once, on creation, so a reused chip does not emit twice. The key is captured by
      // value because the loop's device does not outlive this call.
      connect(chip, &QAbstractButton::clicked, this, [this, key] { Q_EMIT deviceChosen(key); });
      m_chips.insert(key, chip);
    }
    // A kept chip may stand for a device whose name or status has changed under the same key.
    chip->setText(device.name);
    chip->setStatus(device.status);
    // Compare mode can mark several chips, by membership in compareDeviceKeys; otherwise at most
    // the selected device's key matches.
    const bool selected = m_inputs.isCompareMode ? m_inputs.compareDeviceKeys.contains(key)
                                                 : m_inputs.selectedDevice && m_inputs.selectedDevice->key() == key;
    chip->setSelected(selected);
    m_chipFlow->addWidget(chip);
    chip->show();
  }
  // Another number of chips can need another number of rows, so the parent layout has to ask for
  // the size again.
  m_chipArea->updateGeometry();
}

// Each branch clears the pointer of the other kind of pane, so m_chartPane and m_comparePane are
// not both set after a run.
void AiDeviceSection::renderPanes() {
  // The pane that leaves (another kind, another device, or none wanted) is pictured fading out
  // while its successor fades in; a pane that stays is only given its new inputs.
  QWidget *outgoing = nullptr;
  QWidget *incoming = nullptr;
  // Accepts null, the usual case when the other kind of pane was not on screen. The pointer must
  // be cleared after the call, since the retired pane is deleted at the end.
  const auto retire = [&outgoing](QWidget *pane) {
    if (!pane) return;
    if (!outgoing) outgoing = pane;
    else pane->hide();
  };
  if (m_inputs.isCompareMode) {
    retire(m_chartPane);
    m_chartPane = nullptr;
    if (!m_comparePane) {
      m_comparePane = new CombinedDeviceChartPane(m_listContent);
      m_paneSlot->addWidget(m_comparePane);
      m_comparePane->show();
      incoming = m_comparePane;
    }
    QList<AiDeviceListItem> compared;
    // Walks the full list and not filteredDevices, so a search does not remove a device from the
    // comparison. The list's order wins over the order of picking: devices A, B, C with keys C, A
    // give A, C.
    for (const AiDeviceListItem &device : m_inputs.devices) {
      if (m_inputs.compareDeviceKeys.contains(device.key())) compared.append(device);
    }
    m_comparePane->setInputs(compared, m_inputs.compareChartData, m_inputs.compareLoadingKeys);
  } else {
    retire(m_comparePane);
    m_comparePane = nullptr;
    const QString identity =
        m_inputs.selectedDevice ? m_inputs.selectedDevice->machineId + u'_' + m_inputs.selectedDevice->sensorId : QString();
    // m_chartPaneKey counts only while m_chartPane is set, so it need not be cleared when the pane
    // goes.
    if (m_chartPane && (!m_inputs.selectedDevice || m_chartPaneKey != identity)) {
      retire(m_chartPane);
      m_chartPane = nullptr;
    }
    if (m_inputs.selectedDevice) {
      const AiDeviceListItem &device = *m_inputs.selectedDevice;
      if (!m_chartPane) {
        m_chartPane = new ChartAndDetailPane(device, m_listContent);
        m_chartPaneKey = identity;
        const QString key = device.key();
        connect(m_chartPane, &ChartAndDetailPane::openDetail, this, [this, key] { Q_EMIT detailRequested(key); });
        m_paneSlot->addWidget(m_chartPane);
        m_chartPane->show();
        incoming = m_chartPane;
      }
      // Given before the fade starts, so a new pane already has its data when it comes in.
      m_chartPane->setInputs(device, m_inputs.chartData, m_inputs.isChartLoading, m_inputs.errorMessage.has_value());
    }
  }
  // The section's first pane appears as it is; every later change of the pane cross-fades.
  if (outgoing || (incoming && m_panesRendered)) kit::crossFade(outgoing, incoming, kPaneFadeMs);
  // Follows the fade call, which still needs the old pane in place. Hiding it then frees its room
  // in the slot for the successor.
  if (outgoing) {
    outgoing->hide();
    outgoing->deleteLater();
  }
  // Set even when no pane was wanted: if the first run has no selected device, the pane of a
  // device chosen later fades in with nothing going out.
  m_panesRendered = true;
}

}  // namespace veltro::devices
