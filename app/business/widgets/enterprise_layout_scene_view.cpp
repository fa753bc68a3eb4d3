/*
 * Shows one enterprise drawing in 2D or 3D with its toolbar, detail card, finder, layer dialog and
 * full-screen page. State changes go into members first; render() then brings the child widgets in
 * line with them. Runtime data arrives through refresh() or the facility feed, and a load's result
 * counts only while its generation is current. One timer slot waits for either the expiry of the
 * facts or a retry, beside a poll loop that lasts as long as the view. When the identity is no
 * longer current, loaded data is dropped and a notice replaces the drawing.
 */
#include "business/widgets/enterprise_layout_scene_view.h"

#include "business/controllers/facility_rows_feed.h"

#include "foundation/async/clock.h"
#include "devices/models/enterprise_drawing_state.h"
#include "devices/models/smart_json.h"
#include "account/providers/auth_provider.h"
#include "api/api_exception.h"
#include "devices/services/smart_device_service.h"
#include "business/widgets/enterprise_drawing_page.h"
#include "business/widgets/enterprise_layout_2d_view.h"
#include "business/widgets/enterprise_runtime_tooltip.h"
#include "devices/widgets/scene3d_view.h"
#include "kit/app_inline_search.h"
#include "kit/app_lifecycle.h"
#include "kit/app_style.h"
#include "kit/bottom_sheet.h"
#include "kit/button.h"
#include "kit/check_box.h"
#include "kit/dialog.h"
#include "kit/dialog_host.h"
#include "kit/flow_layout.h"
#include "kit/icons.h"
#include "foundation/lists/keyed_list_model.h"
#include "kit/list_view.h"
#include "kit/navigator.h"
#include "kit/route.h"
#include "kit/segmented_button.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace veltro::business {

using devices::smartFind;

namespace {

// A missing key and a JSON null both give an empty string, so the name fallbacks need to test only
// for emptiness.
QString textAt(const Json &object, std::string_view key) {
  const Json *value = smartFind(object, key);
  return value && !value->is_null() ? json::textOf(*value) : QString();
}

QToolButton *iconButton(const QString &key, const QString &tip, const QIcon &icon, QWidget *parent) {
  auto *button = new QToolButton(parent);
  button->setObjectName(key);
  button->setToolTip(tip);
  // The button shows no text, so the tip also serves as its name for assistive tools.
  button->setAccessibleName(tip);
  button->setAutoRaise(true);
  button->setIcon(icon);
  button->setIconSize(QSize(22, 22));
  return button;
}

QIcon layersIcon(const QColor &color) {
  return kit::paintedIcon(
      [](QPainter &p, const QRectF &r, const QColor &c) {
        p.setPen(QPen(c, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        for (int i = 0; i < 3; ++i) {
          // Three diamonds centred at 30, 50 and 70 percent of the height; without a brush the
          // outlines stay visible where they overlap.
          const double y = r.top() + r.height() * (0.3 + 0.2 * i);
          QPolygonF layer;
          layer << QPointF(r.center().x(), y - r.height() * 0.14) << QPointF(r.right() - r.width() * 0.12, y)
                << QPointF(r.center().x(), y + r.height() * 0.14) << QPointF(r.left() + r.width() * 0.12, y);
          p.drawPolygon(layer);
        }
      },
      color, 22);
}

QIcon openFullIcon(const QColor &color) {
  return kit::paintedIcon(
      [](QPainter &p, const QRectF &r, const QColor &c) {
        p.setPen(QPen(c, 2, Qt::SolidLine, Qt::SquareCap));
        // Two corner brackets: on an 18-unit square the corners sit 3.6 units in and each arm is
        // 3.96 long.
        const double a = r.width() * 0.2, b = r.width() * 0.42;
        const QPointF tl = r.topLeft() + QPointF(a, a), br = r.bottomRight() - QPointF(a, a);
        p.drawLine(tl, tl + QPointF(b - a, 0));
        p.drawLine(tl, tl + QPointF(0, b - a));
        p.drawLine(br, br - QPointF(b - a, 0));
        p.drawLine(br, br - QPointF(0, b - a));
      },
      color, 18);
}

// A transparent surface: it takes taps (the dismiss target) or lets nothing through (the cover).
class TapSurface final : public QWidget {
 public:
  TapSurface(std::function<void()> onTap, QWidget *parent) : QWidget(parent), m_onTap(std::move(onTap)) {
    setAttribute(Qt::WA_NoSystemBackground);
    setProperty(kit::kRoleProperty, QStringLiteral("layer"));
  }

 protected:
  // An ignored press would travel on to the parent widget; accepting it stops it here and brings
  // the matching release to this surface.
  void mousePressEvent(QMouseEvent *event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent *event) override {
    event->accept();
    // An empty callback makes a surface that merely swallows input, as the 3D cover needs.
    if (m_onTap) m_onTap();
  }

 private:
  std::function<void()> m_onTap;
};

// The 3D drawing of the program: the devices' Scene3dView on the display scene, without linkage.
class Scene3dViewHandle final : public EnterpriseLayout3dHandle {
 public:
  Scene3dViewHandle(const EnterpriseLayout3dInputs &inputs, QWidget *parent, async::Clock &clock) : m_inputs(inputs) {
    m_view = new devices::Scene3dView(viewInputs(inputs), parent, clock);
    m_view->setObjectName(QStringLiteral("enterprise-drawing-3d"));
    // The callbacks are looked up in m_inputs when a signal arrives, so update() can exchange them
    // without connecting again. The connections have the view as context and end with it.
    QObject::connect(m_view, &devices::Scene3dView::selected, m_view, [this](const QString &id) {
      if (m_inputs.onSelect) m_inputs.onSelect(id);
    });
    QObject::connect(m_view, &devices::Scene3dView::anchorMoved, m_view, [this](QPointF at) {
      if (m_inputs.onAnchor) m_inputs.onAnchor(at);
    });
    QObject::connect(m_view, &devices::Scene3dView::anchorCleared, m_view, [this] {
      if (m_inputs.onAnchor) m_inputs.onAnchor(std::nullopt);
    });
    QObject::connect(m_view, &devices::Scene3dView::unavailable, m_view, [this] {
      if (m_inputs.onUnavailable) m_inputs.onUnavailable();
    });
  }
  // The parent widget may have destroyed the view already; the QPointer is null then, and deleting
  // null does nothing.
  ~Scene3dViewHandle() override { delete m_view.data(); }

  QWidget *widget() override { return m_view; }
  void update(const EnterpriseLayout3dInputs &inputs) override {
    // Stored before the view is updated, so a signal sent during the update already reaches the
    // new callbacks.
    m_inputs = inputs;
    if (m_view) m_view->update(viewInputs(inputs));
  }

 private:
  // Takes over the plain values; the callbacks stay behind in m_inputs, where the signal handlers
  // use them.
  static devices::Scene3dView::Inputs viewInputs(const EnterpriseLayout3dInputs &inputs) {
    devices::Scene3dView::Inputs out;
    out.scene = inputs.scene;
    out.selectedId = inputs.selectedId;
    out.active = inputs.active;
    out.interactive = inputs.interactive;
    out.interior = inputs.interior;
    out.resetRevision = inputs.resetRevision;
    return out;
  }

  EnterpriseLayout3dInputs m_inputs;
  QPointer<devices::Scene3dView> m_view;
};

}  // namespace

// ---- finder model ----

EnterpriseLayoutFinderModel::EnterpriseLayoutFinderModel(QList<Json> candidates, QObject *parent)
    : QAbstractListModel(parent), m_all(std::move(candidates)) {
  // m_rows holds indexes into m_all, in ascending order. Filtering changes only m_rows, and the
  // candidates themselves stay put.
  for (int i = 0; i < m_all.size(); ++i) m_rows.append(i);
}

// A flat list: an item has no children, so a valid parent reports zero rows.
int EnterpriseLayoutFinderModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant EnterpriseLayoutFinderModel::data(const QModelIndex &index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const Json &object = m_all.at(m_rows.at(index.row()));
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return displayName(object);
  if (role == IdRole) return textAt(object, "id");
  if (role == kit::KeyRole) return QStringLiteral("drawing-find-") + textAt(object, "id");
  return {};
}

// The first non-empty of name, label and id. The query is matched against this same text, so users
// search what they see.
QString EnterpriseLayoutFinderModel::displayName(const Json &object) {
  QString name = textAt(object, "name");
  if (name.isEmpty()) name = textAt(object, "label");
  if (name.isEmpty()) name = textAt(object, "id");
  return name;
}

void EnterpriseLayoutFinderModel::setQuery(const QString &query) {
  const QString needle = query.toLower();
  QList<int> rows;
  // An empty query is contained in every name and brings all rows back.
  for (int i = 0; i < m_all.size(); ++i)
    if (displayName(m_all.at(i)).toLower().contains(needle)) rows.append(i);
  // Not QList's ==: on two empty lists, one once allocated, it hands memcmp a null pointer.
  if (std::equal(rows.cbegin(), rows.cend(), m_rows.cbegin(), m_rows.cend())) return;
  // Rows leave and enter one by one, so views keep their place.
  int at = 0;
  // Both lists ascend, so a mismatch is either a row to drop or a row to add. From 0, 1, 2, 3 to
  // 1, 3 the loop removes 0, keeps 1, removes 2 and keeps 3.
  while (at < m_rows.size() || at < rows.size()) {
    if (at < m_rows.size() && at < rows.size() && m_rows[at] == rows[at]) {
      ++at;
      continue;
    }
    // Past the end of the new list the remaining old rows are not in it, so they all leave here
    // and the insert below never reads beyond its end.
    if (at < m_rows.size() && !rows.contains(m_rows[at])) {
      beginRemoveRows({}, at, at);
      m_rows.removeAt(at);
      endRemoveRows();
      continue;
    }
    beginInsertRows({}, at, at);
    m_rows.insert(at, rows[at]);
    endInsertRows();
    ++at;
  }
}

// ---- card placement ----

QSizeF EnterpriseRuntimeCardPosition::maxSize(const QSizeF &area) const {
  // Leaves 8 pixels on either side: in an area 300 wide the card may take 284. In a tiny area the
  // limit is zero, not negative.
  return QSizeF(std::max(0.0, std::min(above ? 340.0 : 430.0, area.width() - 16)),
                std::max(0.0, std::min(above ? 360.0 : 480.0, area.height() - 16)));
}

QRectF EnterpriseRuntimeCardPosition::place(const QSizeF &area, const QSizeF &card) const {
  // Above mode centres the card over the anchor with an 18-pixel gap; otherwise it hangs 12 pixels
  // right of and below the pointer.
  double left = above ? anchor.x() - card.width() / 2 : anchor.x() + 12;
  double top = above ? anchor.y() - card.height() - 18 : anchor.y() + 12;
  // Shifts the card back inside: 340 wide over an anchor at x 100 would start at -70 and is moved
  // to 8. The inner maximum keeps the bounds ordered when the card is wider than the area.
  left = std::clamp(left, 8.0, std::max(8.0, area.width() - card.width() - 8));
  top = std::clamp(top, 8.0, std::max(8.0, area.height() - card.height() - 8));
  return QRectF(QPointF(left, top), card);
}

// ---- pointer shield ----

RuntimePointerShield::RuntimePointerShield(QWidget *child, QWidget *parent) : QWidget(parent), m_child(child) {
  setAttribute(Qt::WA_NoSystemBackground);
  setProperty(kit::kRoleProperty, QStringLiteral("layer"));
  // A native child window keeps the widgets drawn over the web view above it.
  if (m_child) m_child->setParent(this);
}

void RuntimePointerShield::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // The child fills the shield, so callers set only the shield's geometry.
  if (m_child) m_child->setGeometry(rect());
}

// Takes presses the child has ignored; they would otherwise go on to the shield's parent.
void RuntimePointerShield::mousePressEvent(QMouseEvent *event) { event->accept(); }

// ---- the view ----

EnterpriseLayoutSceneView::EnterpriseLayoutSceneView(EnterpriseLayoutSceneInputs inputs, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs)) {
  setObjectName(QStringLiteral("enterprise-layout-scene-view"));
  setFocusPolicy(Qt::StrongFocus);
  // Waits and timestamps go through this clock, so a supplied one controls expiry, retry and
  // polling together.
  m_clock = m_inputs.clock ? m_inputs.clock : &async::Clock::system();
  const kit::Theme &theme = kit::Theme::current();

  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace4);
  m_switched = new QLabel(QStringLiteral("工作身份已切换"), this);
  m_switched->setObjectName(QStringLiteral("drawing-identity-switched"));
  m_switched->setAlignment(Qt::AlignCenter);
  column->addWidget(m_switched, 1);

  m_toolbar = new QWidget(this);
  m_toolbar->setObjectName(QStringLiteral("drawing-toolbar"));
  auto *flow = new kit::FlowLayout(m_toolbar, 8, 8);
  flow->setContentsMargins(0, 0, 0, 0);
  // Embedded views have no mode switch; m_modeSwitch is tested before use in render().
  if (m_inputs.fullScreen) {
    m_modeSwitch = new kit::SegmentedButton({{QStringLiteral("2D"), QStringLiteral("2D"), {}, {}, true},
                                             {QStringLiteral("3D"), QStringLiteral("3D"), {}, {}, true}},
                                            false, m_toolbar);
    m_modeSwitch->setObjectName(QStringLiteral("drawing-mode"));
    m_modeSwitch->setShowSelectedIcon(false);
    connect(m_modeSwitch, &kit::SegmentedButton::selectionChanged, this, [this](const QStringList &selected) {
      if (!selected.isEmpty()) setMode(selected.first());
    });
    flow->addWidget(m_modeSwitch);
  }
  const QColor iconColor = theme.colors().onSurfaceVariant;
  auto *resetButton = iconButton(QStringLiteral("drawing-reset"), QStringLiteral("复位视角"), kit::lineIcon(kit::Icon::Restore, iconColor), m_toolbar);
  connect(resetButton, &QToolButton::clicked, this, &EnterpriseLayoutSceneView::reset);
  flow->addWidget(resetButton);
  auto *findButton = iconButton(QStringLiteral("drawing-find-object"), QStringLiteral("查找设备或排口"), kit::lineIcon(kit::Icon::Search, iconColor), m_toolbar);
  connect(findButton, &QToolButton::clicked, this, [this] { (void)findObject(); });
  flow->addWidget(findButton);
  // Without an existing scene there is no refresh button, and neither the start of the view nor F5
  // loads anything.
  if (m_inputs.document.existingScene) {
    m_refresh = iconButton(QStringLiteral("drawing-refresh-runtime"), QStringLiteral("刷新运行数据"), kit::lineIcon(kit::Icon::Refresh, iconColor), m_toolbar);
    connect(m_refresh, &QToolButton::clicked, this, [this] { (void)refresh(); });
    flow->addWidget(m_refresh);
  }
  if (!m_inputs.fullScreen) {
    auto *full = new kit::Button(QStringLiteral("打开完整图纸"), kit::ButtonVariant::Text, m_toolbar);
    full->setObjectName(QStringLiteral("enterprise-scene-fullscreen"));
    full->setIcon(openFullIcon(theme.colors().primary));
    connect(full, &QPushButton::clicked, this, &EnterpriseLayoutSceneView::openFullScreen);
    flow->addWidget(full);
  }
  auto *layersButton = iconButton(QStringLiteral("drawing-name-layers"), QStringLiteral("名称图层"), layersIcon(iconColor), m_toolbar);
  connect(layersButton, &QToolButton::clicked, this, [this] { (void)openLayers(); });
  flow->addWidget(layersButton);
  m_legend = new QWidget(m_toolbar);
  m_legend->setObjectName(QStringLiteral("drawing-legend"));
  auto *legendRow = new QHBoxLayout(m_legend);
  legendRow->setContentsMargins(kit::tokens::kSpace4, 0, kit::tokens::kSpace4, 0);
  legendRow->setSpacing(kit::tokens::kSpace6);
  const std::pair<const char16_t *, quint32> entries[] = {{u"运行", 0xFF2E7D32}, {u"停用", 0xFFC62828}, {u"异常", 0xFFF9A825}};
  for (const auto &[text, argb] : entries) {
    auto *dot = new QLabel(m_legend);
    // Drawn at the screen's pixel ratio to stay sharp: at ratio 2 the pixmap has 18 pixels a side,
    // while the painter still works in 9 units.
    QPixmap pixmap(9 * devicePixelRatioF(), 9 * devicePixelRatioF());
    pixmap.setDevicePixelRatio(devicePixelRatioF());
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(argb));
    painter.drawEllipse(QRectF(0, 0, 9, 9));
    // The painter has to let go of the pixmap before the label takes it.
    painter.end();
    dot->setPixmap(pixmap);
    legendRow->addWidget(dot);
    legendRow->addWidget(new QLabel(QString::fromUtf16(text), m_legend));
    legendRow->addSpacing(4);
  }
  flow->addWidget(m_legend);
  // The flow lays its entries out from the top: one height for all keeps them centred on a line.
  int rowHeight = 0;
  for (int i = 0; i < flow->count(); ++i) rowHeight = std::max(rowHeight, flow->itemAt(i)->widget()->sizeHint().height());
  for (int i = 0; i < flow->count(); ++i) flow->itemAt(i)->widget()->setFixedHeight(rowHeight);
  column->addWidget(m_toolbar);

  m_errorLabel = new QLabel(this);
  m_errorLabel->setObjectName(QStringLiteral("drawing-runtime-error"));
  m_errorLabel->setWordWrap(true);
  column->addWidget(m_errorLabel);

  m_area = new QWidget(this);
  m_area->setObjectName(QStringLiteral("enterprise-drawing-preview"));
  // The layout can resize the area without resizing the view, so the overlays follow the area's
  // own resize events.
  m_area->installEventFilter(this);
  // In full screen the area takes the free height. Embedded, updateHeight() fixes it and the
  // stretch below absorbs the rest.
  column->addWidget(m_area, m_inputs.fullScreen ? 1 : 0);
  if (!m_inputs.fullScreen) column->addStretch(1);

  m_unavailable = new QLabel(QStringLiteral("此设备暂不能显示3D，可查看2D图纸"), m_area);
  m_unavailable->setObjectName(QStringLiteral("drawing-3d-unavailable"));
  m_unavailable->setAlignment(Qt::AlignCenter);
  m_unavailable->setWordWrap(true);
  m_unavailable->hide();

  // Init, in this order: the lifecycle, the identity listener, the mode, then the runtime start.
  connect(&kit::AppLifecycle::instance(), &kit::AppLifecycle::stateChanged, this,
          [this](kit::AppLifecycle::State state) { lifecycleChanged(state == kit::AppLifecycle::State::Resumed); });
  if (m_inputs.identity) connect(m_inputs.identity.data(), &account::AuthProvider::changed, this, &EnterpriseLayoutSceneView::identityChanged);
  if (const std::shared_ptr<FacilityRowsFeed> feed = m_inputs.facilityFeed) {
    // The handler keeps the raw pointer: a shared one held in the feed's own connection would keep
    // the feed alive through itself. The connection ends with the feed or the view.
    connect(feed.get(), &FacilityRowsFeed::changed, this, [this, feed = feed.get()] {
      if (!current() || !feed->rows()) return;
      m_facts = EnterpriseLayoutFacts::fromRows(*feed->rows());
      // The time moves together with the facts, because displayScene() passes both on.
      m_now = m_clock->nowUtc();
      render();
    });
    // Rows the feed already has become the starting facts unless the caller gave some. This has to
    // come before m_facts is set and before the check for a first load.
    if (feed->rows() && !m_inputs.initialFacts) m_inputs.initialFacts = EnterpriseLayoutFacts::fromRows(*feed->rows());
  }
  m_mode = m_inputs.initialMode == u"3D" ? QStringLiteral("3D") : QStringLiteral("2D");
  if (!m_inputs.make3d) {
    async::Clock *clock = m_clock;
    // The factory captures the clock and not this view, because openFullScreen() copies m_inputs,
    // factory included, into another view.
    m_inputs.make3d = [clock](const EnterpriseLayout3dInputs &inputs, QWidget *parent) -> std::unique_ptr<EnterpriseLayout3dHandle> {
      return std::make_unique<Scene3dViewHandle>(inputs, parent, *clock);
    };
  }

  m_now = m_clock->nowUtc();
  m_nodes = m_inputs.initialNodes.value_or(QList<Json>());
  m_facts = m_inputs.initialFacts.value_or(EnterpriseLayoutFacts());
  // Needs the facts set just above, since the delay is worked out from them.
  scheduleExpiry();
  runPoll();
  m_error = m_inputs.initialError;
  render();
  // Loads at once if the nodes were not handed over, or if the scene has assets and their facts
  // were not. A full-screen view that got both from the embedded one starts without a load.
  if (m_inputs.document.existingScene &&
      (!m_inputs.initialNodes || (hasAssets() && !m_inputs.initialFacts)))
    (void)refresh();
}

EnterpriseLayoutSceneView::~EnterpriseLayoutSceneView() {
  // Coroutines still waiting hold guards from these three counters. Moving the counters on makes
  // the guards fail, so the coroutines return before they touch a member of the destroyed view.
  m_generation.next();
  m_slot.next();
  m_life.next();
}

// Without a callback the identity always counts as current.
bool EnterpriseLayoutSceneView::current() const { return !m_inputs.isCurrent || m_inputs.isCurrent(); }

bool EnterpriseLayoutSceneView::resumedOrUnknown() const {
  const kit::AppLifecycle::State state = kit::AppLifecycle::instance().state();
  // Detached passes as well as Resumed; in the other states the poll and the expiry timer start no
  // load.
  return state == kit::AppLifecycle::State::Resumed || state == kit::AppLifecycle::State::Detached;
}

QList<Json> EnterpriseLayoutSceneView::objects() const { return enterpriseLayoutObjects(m_inputs.document.scene); }

bool EnterpriseLayoutSceneView::hasAssets() const { return enterpriseLayoutHasAssets(m_inputs.document.scene); }

bool EnterpriseLayoutSceneView::isSelectable(const Json &object) const { return enterpriseLayoutIsSelectable(object, m_facts); }

QList<Json> EnterpriseLayoutSceneView::factsFor(const Json &object) const { return enterpriseLayoutFactsFor(object, m_facts); }

devices::SmartSceneMap EnterpriseLayoutSceneView::displayScene() const {
  const QWidget *w = window();
  // Compact needs both an embedded view and a window narrower than 600; the full-screen page is
  // not compact at any width.
  const bool compact = !m_inputs.fullScreen && w && w->width() < 600;
  return enterpriseLayoutDisplayScene(m_inputs.document.scene, m_facts, m_layers, m_inputs.fullScreen, compact, m_now);
}

std::optional<Json> EnterpriseLayoutSceneView::selectedObject() const {
  if (!m_selectedId) return std::nullopt;
  // Looked up by id in the present document, so a selection whose object has gone yields nothing
  // and renderCard() removes the card.
  for (const Json &object : objects())
    if (textAt(object, "id") == *m_selectedId) return object;
  return std::nullopt;
}

EnterpriseRuntimeTooltip *EnterpriseLayoutSceneView::card() const {
  return m_cardShield ? m_cardShield->findChild<EnterpriseRuntimeTooltip *>() : nullptr;
}

double EnterpriseLayoutSceneView::previewHeight(double width) const {
  const devices::SmartSceneMap &scene = m_inputs.document.scene;
  // The sheet's proportions with 100 layout units added to the height: a scene of 1200 by 800
  // shown 600 wide gets 450. A scene without width gets 0, which avoids the division.
  if (m_mode == u"2D") return scene.width() > 0 ? width * (scene.height() + 100) / scene.width() : 0;
  const QWidget *w = window();
  // 3D has no sheet to follow and takes a fixed height by window width.
  return w && w->width() >= 600 ? 560 : 400;
}

// ---- state changes ----

void EnterpriseLayoutSceneView::select(const std::optional<QString> &id) {
  if (!current()) return;
  // Stays empty for an unknown or unselectable id, so such a tap clears the present selection.
  std::optional<QString> next;
  if (id) {
    for (const Json &object : objects()) {
      if (textAt(object, "id") != *id) continue;
      if (isSelectable(object)) next = id;
      break;
    }
  }
  if (next == m_selectedId) return;
  m_selectedId = next;
  // The anchor belongs to the object selected before. Until a new one is reported, cardPosition()
  // falls back on the pointer.
  m_anchor.reset();
  render();
}

void EnterpriseLayoutSceneView::setMode(const QString &mode) {
  // An unchanged mode must return here, since what follows drops the selection.
  if (mode == m_mode) return;
  m_mode = mode;
  m_selectedId.reset();
  m_anchor.reset();
  render();
}

void EnterpriseLayoutSceneView::reset() {
  // The drawings get this counter with their inputs and take a new value as the request to reset
  // the view.
  ++m_resetRevision;
  m_selectedId.reset();
  m_anchor.reset();
  render();
}

void EnterpriseLayoutSceneView::setLabelLayers(const EnterpriseLabelLayers &layers) {
  if (layers == m_layers) return;
  m_layers = layers;
  render();
}

void EnterpriseLayoutSceneView::identityChanged() {
  // With a current identity the data stays and only the widgets are brought up to date.
  if (current()) {
    render();
    return;
  }
  // Makes the result of a load still under way stale, so it cannot fill the members cleared below.
  m_generation.next();
  m_nodes.clear();
  m_facts = EnterpriseLayoutFacts();
  cancelSlot();
  // The dropped load never clears its flag: without this the view could never load again when the
  // identity comes back.
  m_loading = false;
  render();
}

void EnterpriseLayoutSceneView::replaceDocument(devices::EnterpriseLayoutDocument document, devices::SmartDeviceService *service) {
  // Compared before the members are overwritten. The same scene from the same service keeps its
  // data, selection and running load; only a real change starts afresh.
  const bool changed = service != m_inputs.service || document.scene.sceneId != m_inputs.document.scene.sceneId;
  m_inputs.document = std::move(document);
  m_inputs.service = service;
  if (changed) {
    m_generation.next();
    m_nodes.clear();
    m_facts = EnterpriseLayoutFacts();
    cancelSlot();
    m_selectedId.reset();
    m_error.reset();
    // The load just made stale will not clear this flag, and refresh() below returns at once while
    // it is set.
    m_loading = false;
  }
  render();
  if (changed && m_inputs.document.existingScene) (void)refresh();
}

void EnterpriseLayoutSceneView::lifecycleChanged(bool resumed) {
  if (resumed) {
    // The load also arms the expiry timer again, which leaving the foreground had cancelled.
    if (current()) (void)refresh();
    return;
  }
  cancelSlot();
}

// ---- loads and timers ----

QCoro::Task<> EnterpriseLayoutSceneView::refresh() {
  // One load at a time: the poll, the timer, the button and F5 may all call this, and a call
  // during a load does nothing.
  if (!current() || m_loading) co_return;
  const quint64 g = m_generation.next();
  // Taken after next(), so the guard belongs to the new generation and fails as soon as another
  // one starts.
  const async::Guard guard = m_generation.guard();
  m_loading = true;
  m_error.reset();
  render();
  // Scene and service are held locally, because replaceDocument() may exchange the members while
  // this waits.
  const devices::SmartSceneMap scene = m_inputs.document.scene;
  devices::SmartDeviceService *service = m_inputs.service;
  // Kept until after the guard test at the end, so a stale load's error is ignored like its
  // result.
  std::exception_ptr failure;
  try {
    // A missing service runs through the same path as a failed read; code 0 is not taken for a
    // denial.
    if (!service) throw api::ApiException(QStringLiteral("运行状态读取失败"), 0);
    QList<Json> rows;
    const bool assets = enterpriseLayoutHasAssets(scene);
    // Asset facts come from the shared feed if there is one, and otherwise from a request of their
    // own. A feed without rows yet counts as empty.
    if (assets && m_inputs.facilityFeed) {
      rows = m_inputs.facilityFeed->rows().value_or(QList<Json>());
    } else if (assets) {
      rows = co_await service->assetTelemetry(scene.organizationId);
    }
    // The view may have been destroyed or moved on during the wait, so this test comes before any
    // member is used.
    if (!guard) co_return;
    bool anyDevice = false;
    for (const Json &point : scene.points())
      if (const Json *device = smartFind(point, "device_id"); device && !device->is_null()) anyDevice = true;
    Json runtime = Json{{"nodes", Json::array()}};
    // Device states are asked for if some point has a device, or if the scene has no assets at
    // all. A drawing with assets only saves the request and ends with no nodes.
    if (anyDevice || !assets) {
      if (!service) throw api::ApiException(QStringLiteral("运行状态读取失败"), 0);
      runtime = co_await service->sceneRuntime(scene.sceneId);
    }
    if (!guard) co_return;
    if (current() && m_generation.isCurrent(g)) {
      // Ends the run of failures, so the next single failure gets its quiet retry again.
      m_failures = 0;
      m_now = m_clock->nowUtc();
      m_nodes.clear();
      const Json *nodes = smartFind(runtime, "nodes");
      for (const Json &node : devices::smartRows(nodes ? *nodes : Json())) m_nodes.append(node);
      m_facts = EnterpriseLayoutFacts::fromRows(rows);
      // Replaces the timer of the old facts with one that fits the new facts.
      scheduleExpiry();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) co_return;
  if (failure && current() && m_generation.isCurrent(g)) failed(failure);
  if (m_generation.isCurrent(g)) m_loading = false;
  // Shows either outcome and enables the refresh button again, now that m_loading is false.
  render();
}

void EnterpriseLayoutSceneView::failed(std::exception_ptr error) {
  ++m_failures;
  bool denial = false;
  try {
    // An exception_ptr reveals its type only when thrown again. Errors of other types are
    // swallowed here and count as ordinary failures.
    std::rethrow_exception(error);
  } catch (const api::ApiException &e) {
    denial = e.errorCode() == 401 || e.errorCode() == 403;
  } catch (...) {
  }
  if (denial) {
    // A denial takes the runtime data off the drawing; other failures leave the last known data in
    // place.
    m_nodes.clear();
    m_facts = EnterpriseLayoutFacts();
  }
  cancelSlot();
  // The first failure with data on display stays silent and arms one retry. If that fails too,
  // m_failures is 2 and the message appears; with nothing to show, the message comes at once.
  if (!denial && m_failures == 1 && (!m_nodes.isEmpty() || !m_facts.isEmpty())) {
    armSlot(kRetryDelay.count(), true);
    return;
  }
  // The facts that are kept are shown against the present time, not that of the last good load.
  m_now = m_clock->nowUtc();
  m_error = denial ? QStringLiteral("当前岗位无权查看运行状态") : QStringLiteral("运行状态读取失败，可重试；图纸仍保留");
}

void EnterpriseLayoutSceneView::scheduleExpiry() {
  cancelSlot();
  // No delay means nothing is left to expire, and the slot stays empty.
  if (const std::optional<qint64> delay = enterpriseLayoutExpiryDelayMs(m_facts, m_clock->nowUtc())) armSlot(*delay, false);
}

void EnterpriseLayoutSceneView::cancelSlot() {
  // The sleep itself is not broken off; its coroutine wakes later, finds its guard failed and
  // returns.
  m_slot.next();
  m_expiryDueMs.reset();
}

void EnterpriseLayoutSceneView::armSlot(qint64 delayMs, bool retry) {
  // Has to come before runSlot(), which takes its guard on entry. It also retires the previous
  // timer, so only one can fire.
  m_slot.next();
  // Measured on the monotonic clock, which changes to the wall clock do not move.
  m_expiryDueMs = m_clock->monotonicMs() + delayMs;
  m_expiryIsRetry = retry;
  runSlot(delayMs, retry);
}

QCoro::Task<> EnterpriseLayoutSceneView::runSlot(qint64 delayMs, bool retry) {
  const async::Guard guard = m_slot.guard();
  co_await m_clock->sleep(std::chrono::milliseconds(delayMs));
  if (!guard) co_return;
  m_expiryDueMs.reset();
  if (!current()) co_return;
  // An expiry outside the foreground is dropped, as resuming loads anyway; a retry goes ahead.
  if (!retry && !resumedOrUnknown()) co_return;
  co_await refresh();
}

QCoro::Task<> EnterpriseLayoutSceneView::runPoll() {
  // Tied to the view's life and not to a load, so changes of identity or document do not end the
  // loop; pollTick() decides on each round.
  const async::Guard guard = m_life.guard();
  while (true) {
    co_await m_clock->sleep(kPollPeriod);
    if (!guard) co_return;
    pollTick();
  }
}

void EnterpriseLayoutSceneView::pollTick() {
  // A hidden view costs no requests. The loop runs on and picks up again when the view is visible.
  if (!current() || !resumedOrUnknown() || !isVisible()) return;
  // The page that holds the view must be on top of its navigator.
  if (kit::Route *route = kit::Route::of(this)) {
    // An embedded view under its own full-screen page stays quiet, while the page on top does the
    // polling. A view outside any route polls regardless.
    if (!route->isCurrent()) return;
  }
  (void)refresh();
}

// ---- finder, layers, full screen ----

QCoro::Task<> EnterpriseLayoutSceneView::findObject() {
  // The shortcut and the button can both arrive while the sheet is open; the flag prevents a
  // second sheet.
  if (!current() || m_finderOpen) co_return;
  QList<Json> candidates;
  // A snapshot: facts that arrive while the sheet is open do not change the list, and select()
  // checks the picked object again.
  for (const Json &object : objects())
    if (isSelectable(object)) candidates.append(object);
  auto *content = new QWidget;
  content->setObjectName(QStringLiteral("drawing-finder"));
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace8, kit::tokens::kSpace16, kit::tokens::kSpace16);
  auto *titleRow = new QHBoxLayout;
  auto *title = new QLabel(QStringLiteral("查找设备或排口"), content);
  title->setFont(kit::Theme::current().font(kit::TextRole::TitleMedium));
  titleRow->addWidget(title, 1);
  QToolButton *close = kit::makeCloseButton(QStringLiteral("drawing-finder-close"), QStringLiteral("关闭查找"), content);
  connect(close, &QToolButton::clicked, content, [content] { kit::BottomSheet::close(content); });
  titleRow->addWidget(close);
  column->addLayout(titleRow);
  // The content owns the model, so it goes away with the sheet.
  auto *model = new EnterpriseLayoutFinderModel(candidates, content);
  auto *list = new kit::ListView(content);
  list->setObjectName(QStringLiteral("drawing-finder-list"));
  list->setAccessibleName(QStringLiteral("设备和排口"));
  list->setModel(model);
  list->setUniformItemSizes(true);
  list->setSpacing(kit::tokens::kSpace6);
  list->setFrameShape(QFrame::NoFrame);
  auto *empty = new QLabel(QStringLiteral("没有匹配的设备或排口"), content);
  empty->setObjectName(QStringLiteral("drawing-finder-empty"));
  empty->setAlignment(Qt::AlignCenter);
  // The list and the message take turns in the same space. This runs once at the start and after
  // each query.
  const auto refreshEmpty = [list, empty, model] {
    empty->setVisible(model->rowCount() == 0);
    list->setVisible(model->rowCount() != 0);
  };
  auto *search = new kit::AppInlineSearch(
      QStringLiteral("输入设备或排口名称"),
      [model, refreshEmpty](const QString &text) {
        model->setQuery(text);
        refreshEmpty();
      },
      content);
  search->setObjectName(QStringLiteral("drawing-finder-search"));
  search->setResults(list);
  column->addWidget(search);
  column->addWidget(list, 1);
  column->addWidget(empty, 1);
  refreshEmpty();
  connect(list, &kit::ListView::rowActivated, content, [content, list](const QString &key) {
    // The key is turned into a row at the moment of the tap; a row the filter has removed in
    // between gives a negative number and is ignored.
    const int row = list->rowOfKey(key);
    if (row >= 0) kit::BottomSheet::close(content, list->model()->index(row, 0).data(EnterpriseLayoutFinderModel::IdRole).toString());
  });
  kit::BottomSheetOptions options;
  options.objectName = QStringLiteral("drawing-finder-sheet");
  options.accessibleName = QStringLiteral("查找设备或排口");
  options.showDragHandle = true;
  options.maxHeightFactor = 0.55;
  // 55 % of the window tall, the drag handle row included.
  content->setMinimumHeight(
      int(std::max<double>(kit::tokens::kEnterpriseLayoutSceneViewContentMinHeightFloor,
                           window()->height() * 0.55 - kit::tokens::kEnterpriseLayoutSceneViewContentMinHeightInset)));
  m_finderOpen = true;
  // The view can be destroyed while the sheet is open, so the members below are used only if its
  // life counter has not moved.
  const async::Guard guard = m_life.guard();
  const QVariant picked = co_await kit::BottomSheet::show(this, content, options);
  if (!guard) co_return;
  m_finderOpen = false;
  // Closing the sheet without a choice gives no string and leaves the selection as it is.
  if (picked.typeId() == QMetaType::QString && current()) select(picked.toString());
}

QCoro::Task<> EnterpriseLayoutSceneView::openLayers() {
  auto *dialog = new kit::Dialog(this);
  dialog->setObjectName(QStringLiteral("drawing-layers-dialog"));
  dialog->setTitle(QStringLiteral("名称图层"));
  auto *content = new QWidget;
  content->setFixedWidth(kit::tokens::kEnterpriseLayoutSceneViewContentWidth);
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  // Pairs each box's key and caption with the member it switches, so a further layer is one more
  // row here.
  const std::tuple<const char *, const char16_t *, bool EnterpriseLabelLayers::*> rows[] = {
      {"area", u"区域名称", &EnterpriseLabelLayers::area},
      {"device", u"设备名称", &EnterpriseLabelLayers::device},
      {"outlet", u"排口名称", &EnterpriseLabelLayers::outlet}};
  QPointer<EnterpriseLayoutSceneView> self(this);
  for (const auto &[key, text, member] : rows) {
    auto *box = new kit::CheckBox(QString::fromUtf16(text), content);
    box->setObjectName(QStringLiteral("drawing-layer-") + QString::fromLatin1(key));
    box->setChecked(m_layers.*member);
    connect(box, &QCheckBox::toggled, this, [this, member](bool on) {
      // Starts from the layers as they are now, not as they were when the dialog opened, so the
      // boxes do not undo one another. A change applies at once, and the button merely closes the
      // dialog.
      EnterpriseLabelLayers layers = m_layers;
      layers.*member = on;
      setLabelLayers(layers);
    });
    column->addWidget(box);
  }
  dialog->setContent(new RuntimePointerShield(content));
  // The shield has no layout to pass on its child's size, so the dialog would not learn how much
  // room the boxes need.
  dialog->content()->setMinimumSize(content->sizeHint());
  dialog->addAction(QStringLiteral("完成"), QStringLiteral("drawing-layers-done"), QDialog::Accepted, QStringLiteral("filled"));
  co_await kit::DialogHost::exec(dialog);
}

void EnterpriseLayoutSceneView::openFullScreen() {
  if (!current()) return;
  kit::Navigator *navigator = kit::Navigator::of(this);
  if (!navigator) return;
  EnterpriseLayoutSceneInputs copy = m_inputs;
  copy.fullScreen = true;
  copy.initialMode = m_mode;
  // During a load the members may be out of date or empty; passing nothing makes the new view load
  // for itself. Otherwise it starts with the data shown here.
  copy.initialNodes = m_loading ? std::nullopt : std::optional<QList<Json>>(m_nodes);
  copy.initialFacts = m_loading ? std::nullopt : std::optional<EnterpriseLayoutFacts>(m_facts);
  copy.initialError = m_error;
  auto *view = new EnterpriseLayoutSceneView(std::move(copy));
  const QString title = m_inputs.title.value_or(m_inputs.document.scene.name);
  auto *page = new EnterpriseDrawingPage(title, view, m_inputs.chrome);
  m_page = page;
  navigator->push(page, kit::RouteSettings{QStringLiteral("/enterprise-drawing"), {}, {}, {}});
  // The new view takes the keyboard, so its zoom, search and Escape keys work at once.
  view->setFocus(Qt::OtherFocusReason);
}

// ---- rendering ----

void EnterpriseLayoutSceneView::render() {
  const bool isCurrent = current();
  m_switched->setVisible(!isCurrent);
  m_toolbar->setVisible(isCurrent);
  m_area->setVisible(isCurrent);
  m_errorLabel->setVisible(isCurrent && m_error.has_value());
  if (!isCurrent) return;
  if (m_modeSwitch) m_modeSwitch->setSelected({m_mode});
  if (m_refresh) m_refresh->setEnabled(!m_loading);
  m_legend->setVisible(hasAssets());
  m_errorLabel->setText(m_error.value_or(QString()));
  // The order matters: the first two steps create or remove the child widgets, the third settles
  // the area's height, and the last places and stacks whatever now exists.
  renderDrawing();
  renderCard();
  updateHeight();
  placeOverlays();
}

void EnterpriseLayoutSceneView::renderDrawing() {
  const devices::SmartSceneMap scene = displayScene();
  const bool twoD = m_mode == u"2D";
  // The callbacks below can run after the view has gone, so they hold a pointer that turns null
  // and test it.
  QPointer<EnterpriseLayoutSceneView> self(this);
  const auto onSelect = [self](const QString &id) {
    if (self) self->select(id);
  };
  if (twoD) {
    EnterpriseLayout2dInput input{scene, m_nodes, onSelect, m_inputs.fullScreen, m_inputs.fullScreen, m_selectedId, m_resetRevision};
    // The 2D view is kept between renders and gets new input, so its pan and zoom can survive a
    // change of data.
    if (!m_view2d) {
      m_view2d = new EnterpriseLayout2dView(std::move(input), m_area);
      // The 2D view fills the area, so its position can be used directly for the card opened by
      // this press.
      connect(m_view2d, &EnterpriseLayout2dView::pointerDown, this, [this](QPointF at) { m_pointer = at; });
      m_view2d->show();
    } else {
      m_view2d->setInput(std::move(input));
    }
  } else if (m_view2d) {
    // Deletion waits for the event loop in case one of the view's own handlers is still running.
    // Hiding it and clearing the pointer take it out of use now.
    m_view2d->deleteLater();
    m_view2d->hide();
    m_view2d = nullptr;
  }
  const bool threeD = !twoD && !m_threeDUnavailable;
  m_unavailable->setVisible(!twoD && m_threeDUnavailable);
  if (threeD) {
    EnterpriseLayout3dInputs inputs;
    inputs.scene = scene;
    inputs.selectedId = m_selectedId;
    inputs.resetRevision = m_resetRevision;
    inputs.interior = true;
    inputs.interactive = m_inputs.fullScreen;
    // False while the constructor renders; showEvent() renders again and passes the real state.
    inputs.active = isVisible();
    inputs.onSelect = onSelect;
    inputs.onAnchor = [self](std::optional<QPointF> anchor) {
      if (self) self->anchorMoved(anchor);
    };
    // The 3D view may report from inside its own construction or call stack: act after it.
    inputs.onUnavailable = [self] {
      if (!self) return;
      // This view as the timer's context drops the call if the view is destroyed first. The flag
      // test inside makes several reports act once.
      QTimer::singleShot(0, self.data(), [self] {
        if (!self || self->m_threeDUnavailable) return;
        self->m_threeDUnavailable = true;
        self->render();
      });
    };
    if (!m_view3d) {
      m_view3d = m_inputs.make3d(inputs, m_area);
      // A factory may return nothing, or a handle without a widget; both show the notice instead.
      if (m_view3d && m_view3d->widget()) {
        m_view3d->widget()->show();
      } else {
        // No 3D drawing here at all.
        m_view3d.reset();
        m_threeDUnavailable = true;
        m_unavailable->show();
      }
    } else {
      m_view3d->update(inputs);
    }
  } else if (m_view3d) {
    // The 3D page may report from inside its own call stack: let it unwind first.
    if (QWidget *widget = m_view3d->widget()) widget->hide();
    // The move empties m_view3d at once, so later code sees no 3D view, while the timer's function
    // keeps the handle alive until it has run.
    QTimer::singleShot(0, [handle = std::shared_ptr<EnterpriseLayout3dHandle>(std::move(m_view3d))] { (void)handle; });
  }
  // The embedded 3D preview gets no pointer input.
  const bool cover = threeD && !m_inputs.fullScreen;
  if (cover && !m_cover) {
    m_cover = new RuntimePointerShield(new TapSurface({}, nullptr), m_area);
    m_cover->setObjectName(QStringLiteral("drawing-3d-cover"));
  }
  if (m_cover) m_cover->setVisible(cover);
  if (m_selectedId && !m_dismiss) {
    // Lies over the whole drawing while something is selected, so a tap beside the card closes it
    // and does not reach the objects beneath.
    auto *surface = new TapSurface([self] {
      if (self) self->select(std::nullopt);
    }, nullptr);
    surface->setObjectName(QStringLiteral("runtime-tooltip-dismiss-outside"));
    surface->setAccessibleName(QStringLiteral("关闭详情"));
    m_dismiss = new RuntimePointerShield(surface, m_area);
  }
  if (m_dismiss) m_dismiss->setVisible(m_selectedId.has_value());
}

void EnterpriseLayoutSceneView::anchorMoved(std::optional<QPointF> anchor) {
  if (anchor == m_anchor) return;
  // Anchors are fractions of the area, so on a width of 1000 this ignores moves of up to half a
  // pixel. A larger move only places the overlays again, without a full render.
  if (anchor && m_anchor && QLineF(*anchor, *m_anchor).length() <= 0.0005) return;
  m_anchor = anchor;
  placeOverlays();
}

void EnterpriseLayoutSceneView::renderCard() {
  const std::optional<Json> object = selectedObject();
  if (!object) {
    if (m_cardShield) {
      m_cardShield->hide();
      // The card's own close button leads here through select(), so the card must outlive this
      // call.
      m_cardShield->deleteLater();
      m_cardShield = nullptr;
    }
    m_cardFor.clear();
    return;
  }
  const QList<Json> items = factsFor(*object);
  const QString id = textAt(*object, "id");
  // With object and mode unchanged only the values are exchanged, and the card keeps its other
  // state through every refresh.
  if (m_cardShield && m_cardFor == id && m_cardMode == m_mode) {
    if (EnterpriseRuntimeTooltip *tooltip = card()) tooltip->setRuntimeItems(items);
    return;
  }
  if (m_cardShield) {
    m_cardShield->hide();
    m_cardShield->deleteLater();
  }
  QPointer<EnterpriseLayoutSceneView> self(this);
  EnterpriseRuntimeTooltip::Input input;
  input.title = textAt(*object, "name");
  if (input.title.isEmpty()) input.title = textAt(*object, "label");
  input.compact = m_mode != u"2D";
  input.showClose = true;
  input.runtimeItems = items;
  devices::SmartDeviceService *service = m_inputs.service;
  const QString organization = m_inputs.document.scene.organizationId;
  // Captures service and organization by value, so the card needs nothing from the view. Replacing
  // the service clears the selection.
  input.loadHistory = [service, organization](QDateTime from, QDateTime to) -> QCoro::Task<QList<Json>> {
    if (!service) throw api::ApiException(QStringLiteral("曲线暂时无法读取"), 0);
    return service->assetHistory(organization, std::move(from), std::move(to));
  };
  input.onClose = [self] {
    if (self) self->select(std::nullopt);
  };
  input.onOpenDetail = [self, id] {
    if (!self || !self->current() || !self->m_inputs.onOpenObject) return;
    // Searches again by id, so the page gets the facts of the moment of the tap and not those from
    // when the card was made. An object that has gone opens nothing.
    for (const Json &candidate : self->objects()) {
      if (textAt(candidate, "id") != id) continue;
      // The values are added to a copy; the document's own object stays as it was loaded.
      Json copy = candidate;
      Json items = Json::array();
      for (const Json &item : self->factsFor(candidate)) items.push_back(item);
      copy["runtimeItems"] = std::move(items);
      self->m_inputs.onOpenObject(copy);
      return;
    }
  };
  input.clock = m_inputs.clock;
  auto *frame = new QFrame;
  frame->setProperty(kit::kRoleProperty, QStringLiteral("card"));
  frame->setObjectName(QStringLiteral("runtime-card"));
  auto *frameLayout = new QVBoxLayout(frame);
  frameLayout->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace12, kit::tokens::kSpace12,
                                  kit::tokens::kSpace12);
  auto *tooltip = new EnterpriseRuntimeTooltip(std::move(input), frame);
  tooltip->setObjectName(QStringLiteral("tooltip-") + id);
  frameLayout->addWidget(tooltip);
  m_cardShield = new RuntimePointerShield(frame, m_area);
  m_cardShield->setObjectName(QStringLiteral("runtime-card-shield"));
  // A child added to a parent already on screen stays hidden until shown.
  m_cardShield->show();
  m_cardFor = id;
  m_cardMode = m_mode;
}

EnterpriseRuntimeCardPosition EnterpriseLayoutSceneView::cardPosition() const {
  EnterpriseRuntimeCardPosition position;
  position.above = m_mode != u"2D";
  // The 3D anchor is a fraction of the area: 0.5 and 0.25 on 800 by 400 give (400, 100). In 2D, or
  // before the first anchor, the last press counts.
  position.anchor = position.above && m_anchor ? QPointF(m_anchor->x() * m_area->width(), m_anchor->y() * m_area->height()) : m_pointer;
  return position;
}

void EnterpriseLayoutSceneView::placeOverlays() {
  const QRect all = m_area->rect();
  if (m_view2d) m_view2d->setGeometry(all);
  if (m_view3d && m_view3d->widget()) m_view3d->widget()->setGeometry(all);
  m_unavailable->setGeometry(all.adjusted(16, 0, -16, 0));
  if (m_cover) {
    m_cover->setGeometry(all);
    // The raises run from bottom to top: cover, dismiss surface, card. In another order the
    // dismiss surface would take the card's taps.
    m_cover->raise();
  }
  if (m_dismiss) {
    m_dismiss->setGeometry(all);
    m_dismiss->raise();
  }
  if (m_cardShield) {
    const EnterpriseRuntimeCardPosition position = cardPosition();
    const QSizeF limit = position.maxSize(QSizeF(all.size()));
    QWidget *child = m_cardShield->child();
    QSizeF size = child ? QSizeF(child->sizeHint()) : QSizeF();
    size = size.boundedTo(limit);
    // Narrowing the card can wrap its text onto more lines, so the height is asked for again at
    // the final width and capped.
    if (child && child->hasHeightForWidth()) size.setHeight(std::min(limit.height(), double(child->heightForWidth(int(size.width())))));
    m_cardShield->setGeometry(position.place(QSizeF(all.size()), size).toRect());
    m_cardShield->raise();
  }
}

void EnterpriseLayoutSceneView::updateHeight() {
  if (m_inputs.fullScreen) return;
  const QWidget *w = window();
  // The window's height less 126, then nine tenths of it: a window 800 tall allows 606, so a
  // drawing that wants 900 is cut to that.
  const double limit = std::max(0.0, (w ? w->height() : 800) - 56.0 - 70.0);
  // Before the first layout the area has no width yet, and the view's own stands in.
  const double width = m_area->width() > 0 ? m_area->width() : this->width();
  const int height = int(std::max(0.0, std::min(previewHeight(width), 0.9 * limit)));
  // Setting the height resizes the area, and its event filter calls this again; the comparison
  // ends that round trip.
  if (m_area->minimumHeight() != height || m_area->maximumHeight() != height) m_area->setFixedHeight(height);
}

// ---- events ----

void EnterpriseLayoutSceneView::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  updateHeight();
}

void EnterpriseLayoutSceneView::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // The window's width is known only once the view is shown. Doing this a single time keeps a
  // later choice in the layer dialog from being overwritten when the view reappears.
  if (!m_dependenciesReady) {
    m_dependenciesReady = true;
    // A narrow window starts the embedded view without outlet names.
    const QWidget *w = window();
    if (!m_inputs.fullScreen && w && w->width() < 600) m_layers.outlet = false;
  }
  render();
}

bool EnterpriseLayoutSceneView::eventFilter(QObject *watched, QEvent *event) {
  if (watched == m_area && event->type() == QEvent::Resize) {
    updateHeight();
    placeOverlays();
  }
  // The event is only observed here and still reaches the area.
  return QWidget::eventFilter(watched, event);
}

void EnterpriseLayoutSceneView::keyPressEvent(QKeyEvent *event) {
  // Shift and the keypad are allowed, because plus needs Shift on many keyboards and keypad keys
  // carry a modifier of their own.
  const bool plain = (event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) == Qt::NoModifier;
  // Without a selection Escape is not used up and goes on to the base class.
  if (event->key() == Qt::Key_Escape && plain && m_selectedId) {
    select(std::nullopt);
    return;
  }
  if (event->key() == Qt::Key_F && event->modifiers() == Qt::ControlModifier) {
    (void)findObject();
    return;
  }
  if (event->key() == Qt::Key_F5) {
    if (m_inputs.document.existingScene) (void)refresh();
    return;
  }
  if (plain && m_view2d && m_inputs.fullScreen) {
    if (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal) {
      // 1.25 and 0.8 are reciprocals, so one step in and one step out return to the same scale.
      m_view2d->zoom(1.25);
      return;
    }
    if (event->key() == Qt::Key_Minus) {
      m_view2d->zoom(0.8);
      return;
    }
    if (event->key() == Qt::Key_0) {
      m_view2d->fit();
      return;
    }
  }
  // In 3D "0" resets the camera; the page itself orbits with the arrow keys while it has the focus.
  if (plain && m_view3d && m_inputs.fullScreen && event->key() == Qt::Key_0) {
    // Unlike the 2D key, which only fits the sheet, this also clears the selection.
    reset();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace veltro::business
