/*
 * Shows a list of published scene maps and, for the one opened, a live page with a 2D or 3D
 * drawing, point cards, a selection panel and a rule browser. Two state objects fetch through the
 * device service in coroutines and emit changed(); the widgets answer by rendering everything
 * again from the state, and user actions go back into state methods. Each coroutine holds a shared
 * alive flag and tests it after a wait, before it touches a member. Numbered generations drop
 * answers that a newer request, a hidden page or a stopped timer has overtaken. The identity check
 * passed in as isCurrent gates loading, commands and what is shown.
 */
#include "devices/screens/smart_scene_maps_screen.h"

#include "foundation/async/clock.h"
#include "foundation/async/guarded.h"
#include "devices/models/smart_device_texts.h"
#include "devices/models/smart_json.h"
#include "devices/models/smart_scene_texts.h"
#include "devices/screens/devices_screens_log.h"
#include "devices/screens/smart_scene_canvas.h"
#include "devices/models/smart_scene_geometry.h"
#include "devices/screens/smart_scene_point_panel.h"
#include "devices/screens/smart_scene_rules_overlay.h"
#include "devices/services/smart_device_service.h"
#include "kit/tap_frame.h"
#include "kit/app_lifecycle.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/elided_label.h"
#include "kit/flow_layout.h"
#include "kit/icons.h"
#include "kit/keyboard.h"
#include "kit/model_row_view.h"
#include "kit/row_delegate.h"
#include "kit/tokens.h"
#include "kit/route.h"
#include "kit/segmented_button.h"
#include "kit/snack_bar.h"
#include "kit/theme.h"
#include "shell/widgets/workspace_scopes.h"

#include <QApplication>
#include <QFrame>
#include <QPointer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QResizeEvent>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

namespace veltro::devices {

namespace {

// Fixed texts stand in for the failure itself: the handlers below pick one of these and put no
// exception text on screen.
const QString kListError = QStringLiteral("场景图暂时无法读取，请使用已授权的企业身份重试");
const QString kStale = QStringLiteral("暂未取得最新场景状态，保留上次数据");
const QString kDenied = QStringLiteral("当前身份无法查看此场景图");
const QString kRefused = QStringLiteral("操作未完成，请核对权限和最新设备状态");
const QString kUnconfirmed = QStringLiteral("未确认操作结果，请核对设备记录后再操作");
const QString kReceiptFailed = QStringLiteral("回执暂时无法读取，请重试");

// The text form of an id is the key for selections, receipts, commands under way and card names. A
// missing id and a null id both give an empty string, so objects without an id share one key.
QString idText(const Json &object) {
  const Json *id = smartFind(object, "id");
  return id && !id->is_null() ? json::textOf(*id) : QString();
}

// The button shows no words, so the tip doubles as its accessible name; without it a screen reader
// would have nothing to announce.
QToolButton *iconButton(kit::Icon icon, const QString &tip, const QString &name, QWidget *parent) {
  auto *button = new QToolButton(parent);
  button->setObjectName(name);
  button->setIcon(kit::lineIcon(icon, kit::Theme::current().colors().onSurfaceVariant, 20));
  kit::setStyleVariant(button, QStringLiteral("icon"));
  button->setToolTip(tip);
  button->setAccessibleName(tip);
  return button;
}

// The toolbar's glyphs: a frame of four corners (fit, reset the camera), full screen in and out,
// and stacked layers (filled while interior facilities show).
void paintFitGlyph(QPainter &p, const QRectF &r, const QColor &c) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(c, r.width() / 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // The inset is a share of the box, so the glyph scales with it: a box 24 wide loses 4.32 on each
  // side, leaves 15.36 for the frame, and the corner arms below are 30% of that, about 4.6.
  const QRectF b = r.adjusted(r.width() * 0.18, r.height() * 0.18, -r.width() * 0.18, -r.height() * 0.18);
  const double k = b.width() * 0.3;
  p.drawPolyline(QPolygonF({b.topLeft() + QPointF(0, k), b.topLeft(), b.topLeft() + QPointF(k, 0)}));
  p.drawPolyline(QPolygonF({b.topRight() - QPointF(k, 0), b.topRight(), b.topRight() + QPointF(0, k)}));
  p.drawPolyline(QPolygonF({b.bottomLeft() - QPointF(0, k), b.bottomLeft(), b.bottomLeft() + QPointF(k, 0)}));
  p.drawPolyline(QPolygonF({b.bottomRight() - QPointF(k, 0), b.bottomRight(), b.bottomRight() - QPointF(0, k)}));
  p.drawEllipse(b.center(), b.width() * 0.1, b.width() * 0.1);
}

// The returned painter captures the flag by value, because it runs after this function has
// returned.
kit::IconPainter paintFullScreenGlyph(bool enter) {
  return [enter](QPainter &p, const QRectF &r, const QColor &c) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c, r.width() / 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QRectF b = r.adjusted(r.width() * 0.2, r.height() * 0.2, -r.width() * 0.2, -r.height() * 0.2);
    const double k = b.width() * 0.35;
    // Corners pointing out to enter, in to leave.
    const double s = enter ? 1 : -1;
    // Corners run clockwise from the top left, and dx and dy hold, at the same position, the steps
    // that lead from that corner into the box. The three arrays must keep one order.
    const QPointF corners[] = {b.topLeft(), b.topRight(), b.bottomRight(), b.bottomLeft()};
    const QPointF dx[] = {{k, 0}, {-k, 0}, {-k, 0}, {k, 0}};
    const QPointF dy[] = {{0, k}, {0, k}, {0, -k}, {0, -k}};
    for (int i = 0; i < 4; ++i) {
      // To leave, the vertex moves inwards by 0.6 k on both axes while s turns the arms outwards.
      // With b at 0,0 and 10 wide, k is 3.5: the first vertex lies at 2.1,2.1 and its arms end at
      // 2.1,-1.4 and -1.4,2.1, still inside r thanks to the 20% inset.
      const QPointF at = enter ? corners[i] : corners[i] + (dx[i] + dy[i]) * 0.6;
      p.drawPolyline(QPolygonF({at + dy[i] * s, at, at + dx[i] * s}));
    }
  };
}

// Draws two diamonds; the flag fills the upper one and the lower one stays an outline.
kit::IconPainter paintLayersGlyph(bool filled) {
  return [filled](QPainter &p, const QRectF &r, const QColor &c) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c, r.width() / 14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double w = r.width();
    const auto layer = [&](double y) {
      // A diamond reaches 0.18 w above and below its centre. With centres at 0.62 w and 0.4 w they
      // span 0.44 to 0.80 and 0.22 to 0.58, so they overlap between 0.44 and 0.58.
      return QPolygonF({QPointF(r.left() + w * 0.5, y - w * 0.18), QPointF(r.left() + w * 0.88, y),
                        QPointF(r.left() + w * 0.5, y + w * 0.18), QPointF(r.left() + w * 0.12, y)});
    };
    p.setBrush(Qt::NoBrush);
    // The lower layer goes first so that a filled upper layer covers the overlapping part of its
    // outline.
    p.drawPolygon(layer(r.top() + w * 0.62));
    p.setBrush(filled ? QBrush(c) : QBrush(Qt::NoBrush));
    p.drawPolygon(layer(r.top() + w * 0.4));
  };
}

// The counterpart of iconButton for glyphs painted here; tip, accessible name and style follow the
// same rule.
QToolButton *glyphButton(const kit::IconPainter &glyph, const QString &tip, const QString &name, QWidget *parent) {
  auto *button = new QToolButton(parent);
  button->setObjectName(name);
  button->setIcon(kit::paintedIcon(glyph, kit::Theme::current().colors().onSurfaceVariant, 20));
  kit::setStyleVariant(button, QStringLiteral("icon"));
  button->setToolTip(tip);
  button->setAccessibleName(tip);
  return button;
}

const QString kNo3d = QStringLiteral("此设备暂时无法显示三维，已返回平面");
// The least height of the inline 3D view: below it the page scrolls rather than shrink it further.
constexpr int kLeast3dHeight = 240;
// The page's margin under its last row.
constexpr int kPageFoot = 16;

QProgressBar *thinProgress(const QString &name, QWidget *parent) {
  auto *bar = new QProgressBar(parent);
  bar->setObjectName(name);
  // Equal minimum and maximum put a QProgressBar into its busy state, which suits a request whose
  // length is unknown.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedHeight(kit::tokens::kLinearProgressThinHeight);
  return bar;
}

kit::ElidedLabel *cardLabel(int lines, kit::TextRole role, QWidget *parent) {
  auto *label = new kit::ElidedLabel(lines, parent);
  // Names come from the service; plain text keeps Qt from reading markup in them.
  label->setTextFormat(Qt::PlainText);
  kit::setTextStyle(label, role);
  return label;
}

QLabel *plainLabel(const QString &name, kit::TextRole role, QWidget *parent) {
  auto *label = new QLabel(parent);
  label->setObjectName(name);
  // Plain text for the same reason as in cardLabel. These labels wrap rather than elide, so a long
  // notice is shown in full.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  kit::setTextStyle(label, role);
  return label;
}

// An outlined card that is one button: the whole card is the tap target, Enter or Space too.
class TapCard : public kit::TapFrame {
 public:
  explicit TapCard(QWidget *parent) : kit::TapFrame(parent) { kit::setStyleRole(this, QStringLiteral("card")); }
};

// One row of the scene list. It is built once and filled through present(), which can be called
// again with another entry; the object name then moves along with the title.
class SceneCard : public TapCard {
 public:
  explicit SceneCard(QWidget *parent) : TapCard(parent) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace12, kit::tokens::kSpace12, kit::tokens::kSpace12);
    m_title = cardLabel(1, kit::TextRole::TitleMedium, this);
    row->addWidget(m_title, 1);
    auto *chevron = new QLabel(this);
    chevron->setPixmap(kit::lineIcon(kit::Icon::ChevronRight, kit::Theme::current().colors().onSurfaceVariant, 20).pixmap(20, 20));
    row->addWidget(chevron);
  }
  void present(const SmartSceneCardEntry &entry) {
    // The entry's key as object name has two readers: the tap handler looks up the row with it,
    // and closeScene() finds the card that gets the keyboard back.
    setObjectName(entry.key);
    m_title->setFullText(entry.title);
    setAccessibleName(entry.title);
  }

 private:
  kit::ElidedLabel *m_title = nullptr;
};

// A card of "点位列表": the title on at most two lines, the value, the area and the stale mark,
// each elided; painted, so a refresh of many values repaints them and lays nothing out.
class PointCardDelegate : public kit::RowDelegate {
 public:
  using kit::RowDelegate::RowDelegate;

  // A new value repaints its card; only these change a card's height.
  [[nodiscard]] QList<int> measuredRoles() const override {
    // The title may wrap to a second line, and the area and stale lines take room only when they
    // are set. The value is left out because it keeps one line whatever its text.
    return {Qt::DisplayRole, ScenePointCardModel::AreaRole, ScenePointCardModel::StaleRole};
  }

 protected:
  QSize naturalSize(const QModelIndex &index) const override {
    const QString title = index.data().toString();
    // The width at which the title fits on one line, with the height that goes with it;
    // heightForWidth() uses this pair to skip the wrapping for short titles.
    return {metrics(kit::TextRole::TitleMedium).horizontalAdvance(title) + 2 * kPad, contentHeight(index, 1)};
  }
  int heightForWidth(const QModelIndex &index, QSize natural, int width) const override {
    if (natural.width() <= width) return natural.height();
    // Reached only by titles too wide for one line: a title of 300 px has a natural width of 308,
    // so in a row of 200 it is wrapped within 192. The result is held between one and two lines,
    // like the painting.
    const int lines = int(wrappedLines(index.data().toString(), kit::TextRole::TitleMedium, width - 2 * kPad, 2).size());
    return contentHeight(index, std::max(1, lines));
  }
  void paintContent(QPainter *painter, const QRect &content, const QStyleOptionViewItem &option,
                    const QModelIndex &index) const override {
    const kit::ColorScheme &c = kit::Theme::current().colors();
    // The card fills the row's box; the hover tint goes over it, the base rings it after.
    const QRectF box = QRectF(content).adjusted(-kPaddingH + 0.5, -kPaddingV + 0.5, kPaddingH - 0.5, kPaddingV - 0.5);
    // The save is paired with the restore after the hover tint, so the card's brush and pen do not
    // carry over into the texts.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The half pixel taken off the box centres this 1 px line on a pixel row, which keeps the
    // border sharp under antialiasing.
    painter->setPen(QPen(c.outlineVariant, 1));
    painter->setBrush(kit::Theme::current().components().cardColor);
    painter->drawRoundedRect(box, kit::tokens::kRadiusInput, kit::tokens::kRadiusInput);
    // A disabled list gets no tint, so its cards do not look as if they could be pressed.
    if ((option.state & QStyle::State_Enabled) && (option.state & QStyle::State_MouseOver)) {
      painter->setPen(Qt::NoPen);
      painter->setBrush(kit::withAlpha(c.onSurface, kit::tokens::kHoverAlpha));
      painter->drawRoundedRect(box, kit::tokens::kRadiusInput, kit::tokens::kRadiusInput);
    }
    painter->restore();
    const QRect inner = content.adjusted(kPad, kPad, -kPad, -kPad);
    int top = inner.top();
    const int titleHeight = metrics(kit::TextRole::TitleMedium).height();
    // What was drawn moves the next text down, but by one line at least: an empty title still
    // takes the room contentHeight() counted for it.
    top += std::max(titleHeight, drawWrapped(painter, QRect(inner.left(), top, inner.width(), 2 * titleHeight),
                                             index.data().toString(), kit::TextRole::TitleMedium, c.onSurface, 2));
    top += kGap;
    const int valueHeight = metrics(kit::TextRole::BodyLarge).height();
    drawLine(painter, QRect(inner.left(), top, inner.width(), valueHeight),
             index.data(ScenePointCardModel::ValueRole).toString(), kit::TextRole::BodyLarge, c.onSurface);
    top += valueHeight;
    const int smallHeight = metrics(kit::TextRole::BodySmall).height();
    const QString area = index.data(ScenePointCardModel::AreaRole).toString();
    // An absent area leaves no gap, so the stale line moves up into its place. contentHeight()
    // adds up under the same two conditions.
    if (!area.isEmpty()) {
      top += kGap;
      drawLine(painter, QRect(inner.left(), top, inner.width(), smallHeight), QStringLiteral("所属区域：") + area,
               kit::TextRole::BodySmall, c.onSurfaceVariant);
      top += smallHeight;
    }
    if (index.data(ScenePointCardModel::StaleRole).toBool()) {
      top += kGap;
      drawLine(painter, QRect(inner.left(), top, inner.width(), smallHeight), QStringLiteral("数据已过期"),
               kit::TextRole::BodySmall, c.error);
    }
  }

 private:
  // Inside the base's padding: the texts sit 16 px from the card's sides and 12 px from its ends.
  static constexpr int kPad = 4;
  static constexpr int kGap = 4;

  // The sum must follow paintContent() line by line, or texts are cut off or space is left over.
  // With line heights of 24, 24 and 16 a plain card with a one-line title takes 8 + 24 + 4 + 24 =
  // 60; an area makes it 80, and a stale mark as well makes it 100.
  [[nodiscard]] int contentHeight(const QModelIndex &index, int titleLines) const {
    int height = 2 * kPad + titleLines * metrics(kit::TextRole::TitleMedium).height() + kGap +
                 metrics(kit::TextRole::BodyLarge).height();
    const int small = kGap + metrics(kit::TextRole::BodySmall).height();
    if (!index.data(ScenePointCardModel::AreaRole).toString().isEmpty()) height += small;
    if (index.data(ScenePointCardModel::StaleRole).toBool()) height += small;
    return height;
  }
};

}  // namespace

// ---- list state ----

SmartSceneMapsState::SmartSceneMapsState(SmartDeviceService &service, IsCurrent isCurrent, QObject *parent)
    : QObject(parent), m_service(service), m_isCurrent(std::move(isCurrent)) {}

// A load still waiting holds its own share of the flag, so it can read it after this object is
// gone and stop there.
SmartSceneMapsState::~SmartSceneMapsState() { *m_alive = false; }

// Loads may overlap; each takes a new generation and the newest one wins. An older answer, or an
// older failure, is dropped without a signal.
QCoro::Task<> SmartSceneMapsState::load() {
  const quint64 generation = ++m_generation;
  const std::shared_ptr<bool> alive = m_alive;
  // The alive flag has to come first: once the object is destroyed, the generation and the
  // identity check can no longer be read.
  const auto applies = [&] { return *alive && m_generation == generation && isCurrent(); };
  try {
    QList<SmartSceneMap> maps = co_await m_service.sceneMaps();
    if (!applies()) co_return;
    m_maps = std::move(maps);
    m_error.reset();
  } catch (...) {
    if (!applies()) co_return;
    // A failure empties the list, so the error does not stand above old cards. The live page does
    // the opposite and keeps its last data.
    m_maps.clear();
    m_error = kListError;
  }
  // load() does not raise the flag again, so a later reload leaves the list on screen without the
  // progress bar.
  m_loading = false;
  Q_EMIT changed();
}

SmartSceneCardModel::SmartSceneCardModel(QObject *parent)
    : kit::KeyedListModel<SmartSceneCardEntry>([](const SmartSceneCardEntry &e) { return e.key; }, parent) {}

QVariant SmartSceneCardModel::data(const QModelIndex &index, int role) const {
  // An index that is invalid, belongs to another model or has a parent yields an empty value
  // instead of reaching entry() with a wrong row.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return entry(index.row()).title;
  return KeyedListModel::data(index, role);
}

// ---- live page state ----

SmartSceneMapRuntimeState::SmartSceneMapRuntimeState(QString sceneId, SmartDeviceService &service, IsCurrent isCurrent,
                                                     QObject *parent)
    : QObject(parent), m_sceneId(std::move(sceneId)), m_service(service), m_isCurrent(std::move(isCurrent)) {}

// Coroutines under way are not cancelled but left to finish: they share the flag and return at
// their next check.
SmartSceneMapRuntimeState::~SmartSceneMapRuntimeState() {
  *m_alive = false;
  ++m_generation;
  ++m_timer;
}

QCoro::Task<> SmartSceneMapRuntimeState::load(bool initial) {
  // One load at a time: a call that meets a running one returns and is not queued. Denied access
  // is final for this state, since no load gets past this line to lift it.
  if (m_busy || m_denied || !isCurrent()) co_return;
  // Refreshes are for a page that is on screen and in the foreground. The first load is exempt
  // because the page's constructor starts it before the page has been shown.
  if (!initial && !(m_visible && m_foreground)) co_return;
  m_busy = true;
  // Read here but not raised; sync() raises it. A refresh is therefore dropped when the page is
  // hidden or the application changes state while it waits.
  const quint64 generation = m_generation;
  const std::shared_ptr<bool> alive = m_alive;
  Q_EMIT changed();
  // The first load ignores the generation: showing the page calls sync() while that load may still
  // be waiting, and its answer would otherwise be thrown away and leave the page empty.
  const auto applies = [&] { return *alive && (initial || m_generation == generation) && isCurrent(); };
  std::exception_ptr failure;
  std::optional<SmartSceneMap> scene;
  Json nodes;
  // Starts as the present image, so a refresh that fetches none hands the same one back to
  // applyLoaded().
  QByteArray background = m_background;
  try {
    const Json answer = co_await m_service.sceneRuntime(m_sceneId);
    // Checked before the next request as well, since that one reads m_service and m_sceneId.
    if (!*alive) co_return;
    const Json *sceneObject = smartFind(answer, "scene");
    // An answer without a scene is read as an empty object, so the parsing below has one path.
    scene = SmartSceneMap::fromJson(sceneObject ? smartMap(*sceneObject) : Json::object());
    nodes = smartRows(smartFind(answer, "nodes") ? *smartFind(answer, "nodes") : Json());
    // The background is fetched once, with the first load; refreshes keep it.
    const Json backgroundInfo = smartMap(smartFind(scene->layout, "background") ? *smartFind(scene->layout, "background") : Json());
    const Json *present = smartFind(backgroundInfo, "present");
    // The flag must be a JSON boolean that is true; the text "true" or the number 1 does not start
    // the download.
    if (initial && present && present->is_boolean() && present->get<bool>()) {
      // In the same try as the scene: when the image fails the whole load counts as failed and
      // nothing of the answer is applied.
      background = co_await m_service.sceneBackground(m_sceneId);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // The identity may have changed, in which case m_busy still has to be released below; only a
  // destroyed object ends here.
  if (!*alive) co_return;
  if (applies()) {
    m_loading = false;
    if (!failure) {
      applyLoaded(std::move(*scene), std::move(nodes), std::move(background));
    } else if (smartAccessLost(failure)) {
      // Losing access removes everything that was shown, not just what is new: scene, nodes,
      // image, selection and rules all go, and only the notice stays.
      m_denied = true;
      m_notice = kDenied;
      m_scene.reset();
      m_areas = Json::array();
      m_scenePoints = Json::array();
      m_nodes = Json::array();
      m_orderedAreas = Json::array();
      m_connections = Json::array();
      // Both indexes hold positions in the arrays just emptied; left as they were, a lookup would
      // reach past the end.
      indexNodes();
      indexObjects();
      m_selectedPointId.reset();
      m_selectedAreaId.reset();
      m_background.clear();
      // The rule browser and the projection go with the scene.
      ++m_ruleGeneration;
      // With the rule generation raised first, an answer openRules() is still waiting for is
      // dropped and cannot fill this list again.
      m_rules.clear();
      m_selectedRuleId.reset();
      m_rulesOpen = false;
      m_rulesLoading = false;
      m_ruleError.reset();
      // Ends the refresh loop, which compares its own number with this one after each sleep.
      ++m_timer;
      m_timerRunning = false;
    } else {
      // The old scene stays readable, but a notice also makes controllable() refuse, so no command
      // is sent on the strength of old values. The next successful load lifts it.
      m_notice = kStale;
    }
  }
  // Outside the check above on purpose: an answer that was dropped must release the flag too, or
  // every later load would return at its first line.
  m_busy = false;
  Q_EMIT changed();
}

void SmartSceneMapRuntimeState::applyLoaded(SmartSceneMap scene, Json nodes, QByteArray background) {
  // A refresh mostly brings the same layout: what is read from it is kept then.
  const bool sameLayout = m_scene && m_scene->layout == scene.layout;
  // The layouts are compared before this line, because it replaces the old layout and moves the
  // new scene away.
  m_scene = std::move(scene);
  if (!sameLayout) {
    // Everything derived from the layout is renewed together, and the index last, since it reads
    // the areas and points set here.
    m_areas = m_scene->areas();
    m_scenePoints = m_scene->points();
    m_orderedAreas = m_scene->orderedAreas();
    m_connections = m_scene->connections();
    indexObjects();
  }
  m_nodes = std::move(nodes);
  // Unlike the layout the nodes are replaced on every refresh, so their index is rebuilt each
  // time.
  indexNodes();
  // A refresh that removed the selected object hides the panel.
  if (m_selectedPointId && !selectedPoint()) m_selectedPointId.reset();
  if (m_selectedAreaId && !selectedArea()) m_selectedAreaId.reset();
  m_background = std::move(background);
  // Any notice goes, also the one of a refused or unconfirmed command. The set of unconfirmed
  // points is not touched, so those points stay blocked after the text has gone.
  m_notice.reset();
  m_checkedAt = m_service.clock().nowUtc();
}

// Opens the browser at once and fills it when the answer comes. With a point id listedRules()
// shows the rules that involve that point, without one those that touch this scene at all.
QCoro::Task<> SmartSceneMapRuntimeState::openRules(std::optional<QString> pointId) {
  if (!isCurrent() || !m_scene) co_return;
  const quint64 generation = ++m_ruleGeneration;
  const std::shared_ptr<bool> alive = m_alive;
  m_rulesOpen = true;
  m_rulePointId = std::move(pointId);
  // Browser and selection exclude each other: opening the rules drops the selection, and
  // selectObject() closes the browser.
  m_selectedPointId.reset();
  m_selectedAreaId.reset();
  m_rulesLoading = true;
  m_ruleError.reset();
  // The rules of an earlier opening stay listed until the answer.
  Q_EMIT changed();
  const auto applies = [&] { return *alive && m_ruleGeneration == generation && isCurrent(); };
  try {
    QList<SmartRule> rules = co_await m_service.rules();
    if (!applies()) co_return;
    m_rules = std::move(rules);
    // The chosen rule survives a reload only if it is still in the answer; otherwise its
    // projection would have no rule to be built from.
    if (m_selectedRuleId &&
        std::none_of(m_rules.cbegin(), m_rules.cend(), [this](const SmartRule &r) { return r.ruleId == *m_selectedRuleId; })) {
      m_selectedRuleId.reset();
    }
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    if (!applies()) co_return;
    // The chosen rule goes with the list, so a failed read also takes its projection off the
    // drawing.
    m_rules.clear();
    m_selectedRuleId.reset();
    m_ruleError = smartAccessLost(failure) ? QStringLiteral("当前身份暂无联动查看权限") : QStringLiteral("联动暂时无法读取");
  }
  m_rulesLoading = false;
  Q_EMIT changed();
}

// The rule generation stays as it is, so an answer still on its way is accepted and waits for the
// next opening.
void SmartSceneMapRuntimeState::closeRules() {
  if (!m_rulesOpen) return;
  m_rulesOpen = false;
  Q_EMIT changed();
}

// Stores the id alone; projection() looks the rule up when it is asked and gives nothing for an id
// that is not in the list.
void SmartSceneMapRuntimeState::chooseRule(const QString &ruleId) {
  if (!isCurrent()) return;
  m_selectedRuleId = ruleId;
  m_rulesOpen = false;
  Q_EMIT changed();
}

void SmartSceneMapRuntimeState::clearRule() {
  m_selectedRuleId.reset();
  Q_EMIT changed();
}

// Built anew on each call from the present rules and scene, so a refreshed scene shows up in it
// without any cache to renew.
std::optional<SceneRuleProjection> SmartSceneMapRuntimeState::projection() const {
  if (!m_scene || !m_selectedRuleId) return std::nullopt;
  for (const SmartRule &rule : m_rules) {
    if (rule.ruleId == *m_selectedRuleId) return SceneRuleProjection(rule, *m_scene);
  }
  return std::nullopt;
}

QList<SceneRuleProjection> SmartSceneMapRuntimeState::listedRules() const {
  QList<SceneRuleProjection> listed;
  if (!m_scene) return listed;
  for (const SmartRule &rule : m_rules) {
    SceneRuleProjection projected(rule, *m_scene);
    // Without a point a rule passes when at least one endpoint lies in this scene: 2 unmapped of 3
    // passes, 3 of 3 does not, and a rule with no endpoints fails as 0 < 0.
    const bool passes = m_rulePointId ? projected.containsPoint(*m_rulePointId)
                                      : projected.unmapped().size() < projected.endpoints().size();
    if (passes) listed.append(std::move(projected));
  }
  return listed;
}

// Either switch leaves full screen, so 3D starts inline and full screen cannot outlast the mode it
// belongs to.
void SmartSceneMapRuntimeState::setThreeD(bool threeD) {
  m_threeD = threeD;
  m_fullScreen = false;
  Q_EMIT changed();
}

void SmartSceneMapRuntimeState::setFullScreen(bool fullScreen) {
  // Entering needs 3D mode, while leaving is allowed in any mode.
  if (fullScreen && !m_threeD) return;
  if (m_fullScreen == fullScreen) return;
  m_fullScreen = fullScreen;
  Q_EMIT changed();
}

void SmartSceneMapRuntimeState::toggleInterior() {
  m_interior = !m_interior;
  Q_EMIT changed();
}

void SmartSceneMapRuntimeState::resetCamera() {
  // A count rather than a flag: it travels to the 3D view with the other inputs, and nobody has to
  // clear it after the reset.
  ++m_resetRevision;
  Q_EMIT changed();
}

// Returns true for the call that really left 3D. A second report of the same failure finds the
// mode already off and returns false, which keeps the message from appearing twice.
bool SmartSceneMapRuntimeState::unavailable3d() {
  if (!m_threeD) return false;
  m_threeD = false;
  m_fullScreen = false;
  Q_EMIT changed();
  return true;
}

// Restarts the periodic refresh for the present visibility. The raised numbers retire the previous
// loop and any refresh still waiting, so at most one loop goes on, and a hidden, background or
// denied page has none.
void SmartSceneMapRuntimeState::sync() {
  ++m_timer;
  ++m_generation;
  m_timerRunning = false;
  if (m_visible && m_foreground && !m_denied) {
    m_timerRunning = true;
    m_timerEverStarted = true;
    // The loop receives the number just set and runs for as long as m_timer still equals it.
    async::runDetached(lcDevicesScreens, refreshLoop(m_timer));
  }
}

QCoro::Task<> SmartSceneMapRuntimeState::refreshLoop(quint64 timer) {
  const std::shared_ptr<bool> alive = m_alive;
  async::Clock &clock = m_service.clock();
  while (true) {
    // The wait comes first, so the loop gives no immediate refresh; setVisible() and
    // setForeground() start one of their own.
    co_await clock.sleep(kRefreshPeriod);
    // A retired loop finds out here, up to one period after sync() replaced it, and ends without
    // loading.
    if (!*alive || m_timer != timer) co_return;
    // Detached rather than awaited, so a slow answer does not stretch the period; a tick that
    // meets a running load returns at the busy check.
    async::runDetached(lcDevicesScreens, load());
  }
}

void SmartSceneMapRuntimeState::setVisible(bool visible) {
  if (visible == m_visible) return;
  // Has to be read before sync(), which sets the flag. On the first showing it is still false and
  // the constructor's load serves; hiding and showing again makes it true and fetches fresh
  // values.
  const bool returning = visible && m_timerEverStarted;
  m_visible = visible;
  sync();
  // After sync(), because that raises the generation: a load started earlier would have its answer
  // dropped.
  if (returning) async::runDetached(lcDevicesScreens, load());
}

void SmartSceneMapRuntimeState::setForeground(bool foreground) {
  // There is no test for an unchanged value, so each report restarts the period and, on a visible
  // page, asks for a load.
  m_foreground = foreground;
  sync();
  Q_EMIT changed();
  if (m_foreground && m_visible) async::runDetached(lcDevicesScreens, load());
}

namespace {
// A node row's place in the lookup: its device and node ids as JSON (absent kept apart from null).
std::string nodeKey(const Json &object) {
  // Two different gaps must not meet: an absent field becomes the mark \x01, a null one the text
  // null.
  const Json *device = smartFind(object, "device_id");
  const Json *node = smartFind(object, "node_id");
  // JSON escapes control characters inside strings, so neither the mark nor the \x1f separator can
  // come from an id. Device 7 with node "a" gives 7, the separator, then "a" in quotes, while a
  // device id of text "7" keeps its quotes and stays distinct.
  return (device ? device->dump() : std::string("\x01")) + '\x1f' + (node ? node->dump() : std::string("\x01"));
}
}  // namespace

void SmartSceneMapRuntimeState::indexObjects() {
  // The first area and the first point of each id, as the lookups by id take them.
  m_areaById.clear();
  m_areaByValue.clear();
  m_pointById.clear();
  for (size_t i = 0; i < m_areas.size(); ++i) {
    // try_emplace leaves an existing entry alone, so here the forward walk keeps the first. Areas
    // without an id are left out of this lookup.
    if (const Json *id = smartFind(m_areas[i], "id")) m_areaByValue.try_emplace(id->dump(), i);
  }
  // Walked backwards so that the first of an id is the one kept.
  for (size_t i = m_areas.size(); i-- > 0;) m_areaById.insert(idText(m_areas[i]), i);
  // The test reads i before lowering it, so three points are visited as 2, 1, 0 and an empty array
  // ends at once, although the index is unsigned.
  for (size_t i = m_scenePoints.size(); i-- > 0;) m_pointById.insert(idText(m_scenePoints[i]), i);
}

// Maps each key to a row position, the first row winning. It has to run after every change of
// m_nodes, because node() trusts the positions.
void SmartSceneMapRuntimeState::indexNodes() {
  m_nodeIndex.clear();
  m_nodeIndex.reserve(m_nodes.size());
  for (size_t i = 0; i < m_nodes.size(); ++i) m_nodeIndex.try_emplace(nodeKey(m_nodes[i]), i);
}

const Json *SmartSceneMapRuntimeState::node(const Json &point) const {
  // The first row with the point's device and node ids, as the rows came.
  const auto it = m_nodeIndex.find(nodeKey(point));
  // The pointer leads into m_nodes and holds until the next load is applied; callers use it at
  // once and do not keep it across a wait.
  return it == m_nodeIndex.end() ? nullptr : &m_nodes[it->second];
}

const Json *SmartSceneMapRuntimeState::pointArea(const Json &point) const {
  if (!m_scene) return nullptr;
  const Json *areaId = smartFind(point, "area_id");
  // A point may belong to no area; a missing and a null area id both mean that.
  if (!areaId || areaId->is_null()) return nullptr;
  // The first area whose "id" equals it as a value (1 and "1" differ).
  const auto it = m_areaByValue.find(areaId->dump());
  return it == m_areaByValue.end() ? nullptr : &m_areas[it->second];
}

// Three sources in turn: the point's own label, the name of its node row, then the node id. A
// label of blanks is trimmed to nothing and counts as missing.
QString SmartSceneMapRuntimeState::pointLabel(const Json &point) const {
  const QString label = smartTextOr(point, "label").trimmed();
  if (!label.isEmpty()) return label;
  if (const Json *row = node(point)) {
    const QString name = smartTextOr(*row, "name");
    if (!name.isEmpty()) return name;
  }
  return smartTextOr(point, "node_id");
}

// Areas are asked before points, so an id used by both reads as the area. An unknown id comes back
// unchanged, which keeps a connection to a missing object readable.
QString SmartSceneMapRuntimeState::objectLabel(const QString &id) const {
  if (const auto area = m_areaById.constFind(id); area != m_areaById.cend()) return smartTextOr(m_areas[*area], "name");
  if (const auto point = m_pointById.constFind(id); point != m_pointById.cend()) return pointLabel(m_scenePoints[*point]);
  return id;
}

// Builds lines such as "A · kind · 所属 B", with the place on a second line when there is one.
QString SmartSceneMapRuntimeState::areaLine(const Json &area) const {
  QString line = smartTextOr(area, "name") + QStringLiteral(" · ") + sceneAreaKind(area);
  const Json *parent = smartFind(area, "parent_id");
  if (parent && !parent->is_null()) {
    // The id text is the fallback: it stays when no area has that id or the one found has no name.
    QString parentName = json::textOf(*parent);
    for (const Json &other : m_areas) {
      const Json *id = smartFind(other, "id");
      // Compared as JSON values, like the lookup in pointArea(), so a number and a text of the
      // same digits do not match.
      if (id && *id == *parent) {
        const QString name = smartTextOr(other, "name");
        if (!name.isEmpty()) parentName = name;
        break;
      }
    }
    line += QStringLiteral(" · 所属 ") + parentName;
  }
  const Json *location = smartFind(area, "location");
  const QString place = location ? sceneLocationLabel(*location) : QString();
  if (!place.isEmpty()) line += u'\n' + place;
  return line;
}

// A connection labelled L from A to B reads "L A → B" when directed and "L A — B" otherwise; a
// missing direction counts as undirected.
QString SmartSceneMapRuntimeState::connectionLine(const Json &connection) const {
  const Json *source = smartFind(connection, "source");
  const Json *target = smartFind(connection, "target");
  const QString arrow = smartIsTrue(connection, "directed") ? QStringLiteral("→") : QStringLiteral("—");
  const QString link = objectLabel(source ? json::textOf(*source) : QString()) + u' ' + arrow + u' ' +
                       objectLabel(target ? json::textOf(*target) : QString());
  // Without a label the text starts with the joining blank, which the trim takes off.
  return (smartTextOr(connection, "label") + u' ' + link).trimmed();
}

// Null means nothing is selected or the id is no longer in the scene. applyLoaded() uses that
// second meaning to drop a selection a refresh removed, so the index must be up to date by then.
const Json *SmartSceneMapRuntimeState::selectedPoint() const {
  if (!m_scene || !m_selectedPointId) return nullptr;
  const auto it = m_pointById.constFind(*m_selectedPointId);
  return it == m_pointById.cend() ? nullptr : &m_scenePoints[*it];
}

const Json *SmartSceneMapRuntimeState::selectedArea() const {
  if (!m_scene || !m_selectedAreaId) return nullptr;
  const auto it = m_areaById.constFind(*m_selectedAreaId);
  return it == m_areaById.cend() ? nullptr : &m_areas[*it];
}

// An id found among neither points nor areas changes nothing, not even the current selection.
void SmartSceneMapRuntimeState::selectObject(const QString &id) {
  if (!isCurrent() || !m_scene) return;
  const bool isPoint = m_pointById.contains(id);
  const bool isArea = m_areaById.contains(id);
  if (!isPoint && !isArea) return;
  m_rulesOpen = false;
  // Both are set from the one id, so choosing a point clears an earlier area and the other way
  // round.
  m_selectedPointId = isPoint ? std::optional<QString>(id) : std::nullopt;
  m_selectedAreaId = isArea ? std::optional<QString>(id) : std::nullopt;
  Q_EMIT changed();
}

void SmartSceneMapRuntimeState::clearSelection() {
  m_rulesOpen = false;
  m_selectedPointId.reset();
  m_selectedAreaId.reset();
  Q_EMIT changed();
}

// Every doubt blocks control: no node row, no permission, a stale mark that is missing or not a
// boolean, a load under way, any notice on the page, or a command for this point that is running
// or unconfirmed.
bool SmartSceneMapRuntimeState::controllable(const Json &point) const {
  const Json *row = node(point);
  if (!row) return false;
  const Json *stale = smartFind(*row, "telemetry_stale");
  const QString id = idText(point);
  return smartIsTrue(*row, "can_control") && stale && stale->is_boolean() && !stale->get<bool>() && !m_busy &&
         !m_notice && !m_sending.contains(id) && !m_unconfirmed.contains(id);
}

// Hands out a copy, which stays valid when a newer receipt replaces the stored one.
std::optional<SmartReceipt> SmartSceneMapRuntimeState::receipt(const QString &pointId) const {
  const auto it = m_receipts.constFind(pointId);
  if (it == m_receipts.cend()) return std::nullopt;
  return *it;
}

// Microseconds since the epoch plus a random number from 0 to 999998: at 1234567890 with a draw of
// 42 the id is scene-1234567890-42. Two requests in the same microsecond still differ unless the
// draws agree.
QString SmartSceneMapRuntimeState::newRequestId() const {
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return QStringLiteral("scene-") + QString::number(qint64(micros)) + u'-' +
         QString::number(QRandomGenerator::system()->bounded(999999u));
}

// Both arguments are taken by value, because the coroutine reads them after its caller has moved
// on. Outcomes are a stored receipt, a refusal that leaves the point usable, or an unconfirmed
// result that blocks it.
QCoro::Task<> SmartSceneMapRuntimeState::command(Json point, Json value) {
  const QString id = idText(point);
  if (m_sending.contains(id) || m_unconfirmed.contains(id) || !isCurrent()) co_return;
  const std::shared_ptr<bool> alive = m_alive;
  // Marked before the first wait, so a second press finds the point already in the set and returns
  // above.
  m_sending.insert(id);
  Q_EMIT changed();
  // The id goes out as the scene wrote it, number or text; its text form serves only when the
  // point has none.
  const Json pointId = smartFind(point, "id") ? *smartFind(point, "id") : Json(id.toStdString());
  try {
    const SmartReceipt answer = co_await m_service.sceneCommand(m_sceneId, pointId, Json{{"request_id", newRequestId().toStdString()}, {"value", value}});
    if (!*alive) co_return;
    if (isCurrent()) {
      // Stored before the reload, so the receipt shows even while the new values are still coming.
      m_receipts.insert(id, answer);
      Q_EMIT changed();
    }
    // The buttons stay off until the refreshed values are on screen.
    co_await load();
    // load() may have waited too, so the flag is tested again before the shared code at the end
    // touches a member.
    if (!*alive) co_return;
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    if (!*alive) co_return;
    if (isCurrent()) {
      bool refused = false;
      try {
        // Thrown again only to sort it by type. The handlers below set a flag, and the state
        // changes in one place after them.
        std::rethrow_exception(failure);
      } catch (const SmartWriteUnconfirmedException &) {
        // Handlers are tried in order, so this type is settled as unconfirmed before any code is
        // looked at.
        refused = false;
      } catch (const api::ApiException &e) {
        const qint64 code = e.errorCode();
        // These codes count as a clear no, after which the user may try again. Any other one, say
        // 500, leaves open whether the device acted, and so does a failure that is no
        // ApiException.
        refused = code == 401 || code == 403 || code == 404 || code == 409 || code == 422;
      } catch (...) {
        refused = false;
      }
      if (refused) {
        m_notice = kRefused;
      } else {
        // Blocks the point against a second command whose first may have worked. Neither a refresh
        // nor a receipt check takes it out again.
        m_unconfirmed.insert(id);
        m_notice = kUnconfirmed;
      }
    }
  }
  // Success, refusal and unconfirmed result all pass here; without it the point's controls would
  // stay off.
  m_sending.remove(id);
  Q_EMIT changed();
}

// Asks again about the command of the last stored receipt; a point without one has nothing to ask
// for.
QCoro::Task<> SmartSceneMapRuntimeState::checkReceipt(QString pointId) {
  const auto known = m_receipts.constFind(pointId);
  if (known == m_receipts.cend() || !isCurrent() || !m_scene) co_return;
  // Copied out before the wait, because the hash may change meanwhile and the iterator would no
  // longer be valid.
  const QString commandId = known->commandId;
  Json pointKey(pointId.toStdString());
  for (const Json &point : m_scenePoints) {
    // Swaps the text form for the id as the scene has it, so a numeric id is sent as a number, as
    // in command().
    if (idText(point) == pointId && smartFind(point, "id")) pointKey = *smartFind(point, "id");
  }
  const std::shared_ptr<bool> alive = m_alive;
  try {
    const SmartReceipt fresh = co_await m_service.sceneReceipt(m_sceneId, pointKey, commandId);
    if (!*alive || !isCurrent()) co_return;
    m_receipts.insert(pointId, fresh);
  } catch (...) {
    if (!*alive || !isCurrent()) co_return;
    // The earlier receipt stays in place. Like any notice this one also turns the controls off
    // until a load succeeds.
    m_notice = kReceiptFailed;
  }
  Q_EMIT changed();
}

ScenePointCardModel::ScenePointCardModel(QObject *parent)
    : kit::KeyedListModel<ScenePointCardEntry>([](const ScenePointCardEntry &e) { return e.key; }, parent) {}

QVariant ScenePointCardModel::data(const QModelIndex &index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const ScenePointCardEntry &e = entry(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return e.title;
    case Qt::AccessibleTextRole:
      // Title and value are joined so that a screen reader announces the reading together with the
      // card.
      return e.title + QStringLiteral("，") + e.value;
    case PointIdRole:
      return e.pointId;
    case ValueRole:
      return e.value;
    case AreaRole:
      return e.area;
    case StaleRole:
      return e.stale;
    default:
      return KeyedListModel::data(index, role);
  }
}

// Names exactly the roles that differ. When only the value moves, these are the accessible text
// and the value, neither of which the delegate measures, so a routine refresh repaints cards
// without laying the page out again.
QList<int> ScenePointCardModel::rolesChanged(const ScenePointCardEntry &before, const ScenePointCardEntry &after) const {
  QList<int> roles;
  if (before.title != after.title) roles << Qt::DisplayRole;
  if (before.title != after.title || before.value != after.value) roles << Qt::AccessibleTextRole;
  if (before.pointId != after.pointId) roles << PointIdRole;
  if (before.value != after.value) roles << ValueRole;
  if (before.area != after.area) roles << AreaRole;
  if (before.stale != after.stale) roles << StaleRole;
  return roles;
}

ScenePointList::ScenePointList(QWidget *parent) : kit::ListView(parent) {
  setObjectName(QStringLiteral("scene-map-points"));
  setAccessibleName(QStringLiteral("点位列表"));
  auto *delegate = new PointCardDelegate(this);
  delegate->setProperty("veltro.elides", true);  // it elides the texts it paints
  setItemDelegate(delegate);
  // The page scrolls; the list is as tall as its cards.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Fixed in height because fitRows() sets it; the width follows the page.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ScenePointList::setModel(QAbstractItemModel *newModel) {
  // The base connects first and Qt calls slots in the order of connection, so its handlers have
  // run before the fit below measures.
  kit::ListView::setModel(newModel);
  if (!newModel) return;
  // After the view's own handlers, which forget the measures of changed rows.
  const auto fit = [this] { fitRows(); };
  connect(newModel, &QAbstractItemModel::rowsInserted, this, fit);
  connect(newModel, &QAbstractItemModel::rowsRemoved, this, fit);
  connect(newModel, &QAbstractItemModel::modelReset, this, fit);
  connect(newModel, &QAbstractItemModel::layoutChanged, this, fit);
  connect(newModel, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex &, const QModelIndex &, const QList<int> &roles) {
            const auto *delegate = qobject_cast<const kit::RowDelegate *>(itemDelegate());
            // Measuring goes over every row, so it is skipped when the changed roles cannot alter
            // a height.
            if (delegate && delegate->changesSize(roles)) fitRows();
          });
  fitRows();
}

// An unknown key gives an empty rectangle rather than an invalid index passed to visualRect().
QRect ScenePointList::rowRect(const QString &key) const {
  const int row = rowOfKey(key);
  return row < 0 ? QRect() : visualRect(model()->index(row, 0));
}

void ScenePointList::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
  kit::ListView::currentChanged(current, previous);
  // The page's scroll follows the current card as the keyboard moves it.
  kit::keepRowInPageView(this, current);
}

// Only a new width leads to a new fit. fitRows() changes the height itself, and reacting to that
// would bring it straight back here.
void ScenePointList::resizeEvent(QResizeEvent *event) {
  kit::ListView::resizeEvent(event);
  // A title may take another line at the new width.
  if (event->size().width() != event->oldSize().width()) fitRows();
}

// Adds up the height hints of all rows and fixes the list to the sum plus its frame: cards of 60,
// 80 and 100 make 240 and twice the frame width. Without a model only the frame is left.
void ScenePointList::fitRows() {
  int height = 0;
  if (QAbstractItemModel *m = model(); m && itemDelegate()) {
    QStyleOptionViewItem option;
    // Fills in the view's own font, style and width, so the hints match what will be painted.
    initViewItemOption(&option);
    const int rows = m->rowCount(rootIndex());
    for (int row = 0; row < rows; ++row) height += itemDelegate()->sizeHint(option, m->index(row, 0, rootIndex())).height();
  }
  setFixedHeight(height + 2 * frameWidth());
}

// ---- live page ----

SmartSceneMapRuntime::SmartSceneMapRuntime(QString sceneId, SmartDeviceService &service,
                                           SmartSceneMapRuntimeState::IsCurrent isCurrent, QWidget *parent,
                                           Scene3dFactory make3d)
    : QWidget(parent), m_make3d(std::move(make3d)) {
  // All parts are built once here; render() afterwards shows, hides and fills them. The order
  // matters where a part receives *m_state or refers to another one, as the fit button does to the
  // canvas.
  setObjectName(QStringLiteral("scene-map-runtime"));
  m_state = new SmartSceneMapRuntimeState(std::move(sceneId), service, std::move(isCurrent), this);
  m_points = new ScenePointCardModel(this);
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  m_notCurrent = new QLabel(QStringLiteral("工作身份已切换"), this);
  m_notCurrent->setObjectName(QStringLiteral("scene-map-not-current"));
  m_notCurrent->setAlignment(Qt::AlignCenter);
  outer->addWidget(m_notCurrent, 1);
  m_scroll = new QScrollArea(this);
  m_scroll->setObjectName(QStringLiteral("scene-map-scroll"));
  m_scroll->setWidgetResizable(true);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto *content = new QWidget(m_scroll);
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace16, kit::tokens::kSpace16,
                             kit::tokens::kSpace16);
  column->setSpacing(kit::tokens::kSpace8);
  auto *head = new QHBoxLayout;
  auto *back = iconButton(kit::Icon::ArrowBack, QStringLiteral("返回场景图"), QStringLiteral("scene-map-back"), content);
  connect(back, &QToolButton::clicked, this, &SmartSceneMapRuntime::backRequested);
  head->addWidget(back);
  m_title = plainLabel(QStringLiteral("scene-map-title"), kit::TextRole::TitleLarge, content);
  head->addWidget(m_title, 1);
  m_refresh = iconButton(kit::Icon::Refresh, QStringLiteral("刷新点位"), QStringLiteral("scene-map-refresh"), content);
  // An ordinary refresh, so it returns without effect while another load runs.
  connect(m_refresh, &QToolButton::clicked, this, [this] { async::runDetached(lcDevicesScreens, m_state->load()); });
  head->addWidget(m_refresh);
  column->addLayout(head);
  m_progress = thinProgress(QStringLiteral("scene-map-loading"), content);
  column->addWidget(m_progress);
  m_notice = plainLabel(QStringLiteral("scene-map-notice"), kit::TextRole::BodyMedium, content);
  kit::setTextColor(m_notice, QStringLiteral("error"));
  column->addWidget(m_notice);
  m_checked = plainLabel(QStringLiteral("scene-map-checked"), kit::TextRole::BodySmall, content);
  column->addWidget(m_checked);
  m_location = plainLabel(QStringLiteral("scene-map-location"), kit::TextRole::BodyMedium, content);
  column->addWidget(m_location);
  // The canvas region: the stage (toolbar, rule summary, then the 2D canvas or the 3D view) at the
  // region's full width. In 3D full screen the stage moves onto a surface over the whole page.
  m_canvasRegion = new QWidget(content);
  m_canvasRegion->setObjectName(QStringLiteral("scene-canvas-region"));
  auto *region = new QVBoxLayout(m_canvasRegion);
  region->setContentsMargins(0, 0, 0, 0);
  m_stage = new QWidget(m_canvasRegion);
  m_stage->setObjectName(QStringLiteral("scene-stage"));
  auto *stage = new QVBoxLayout(m_stage);
  stage->setContentsMargins(0, 0, 0, 0);
  stage->setSpacing(kit::tokens::kSpace8);
  auto *toolbarRow = new QWidget(m_stage);
  toolbarRow->setObjectName(QStringLiteral("scene-view-toolbar"));
  auto *toolbar = new kit::FlowLayout(toolbarRow, 8, 8);
  toolbar->setContentsMargins(0, 0, 0, 0);
  auto *mode = new kit::SegmentedButton({{QStringLiteral("2d"), QStringLiteral("平面"), {}, {}, true},
                                         {QStringLiteral("3d"), QStringLiteral("三维"), {}, {}, true}},
                                        false, toolbarRow);
  mode->setObjectName(QStringLiteral("scene-view-mode"));
  mode->setShowSelectedIcon(false);
  // Set before the connection below, so this first choice does not reach the state as a user
  // action.
  mode->setSelected({QStringLiteral("2d")});
  connect(mode, &kit::SegmentedButton::selectionChanged, this,
          [this](const QStringList &selected) { m_state->setThreeD(selected.value(0) == u"3d"); });
  m_mode = mode;
  toolbar->addWidget(mode);
  const QColor iconTint = kit::Theme::current().colors().primary;
  auto *linkage = new kit::Button(QStringLiteral("联动"), kit::ButtonVariant::Outlined, toolbarRow);
  linkage->setObjectName(QStringLiteral("scene-linkage-open"));
  linkage->setIcon(sceneLinkageIcon(iconTint, 18));
  linkage->setIconSize(QSize(18, 18));
  connect(linkage, &QPushButton::clicked, this, [this] {
    // A wish that render() fulfils: the browser becomes visible only through the state's signal,
    // so the focus cannot be set yet.
    m_focusBrowser = true;
    async::runDetached(lcDevicesScreens, m_state->openRules());
  });
  m_linkage = linkage;
  toolbar->addWidget(linkage);
  auto *fit = new kit::Button(QStringLiteral("适应画布"), kit::ButtonVariant::Outlined, toolbarRow);
  fit->setObjectName(QStringLiteral("scene-canvas-fit"));
  fit->setIcon(kit::paintedIcon(paintFitGlyph, iconTint, 18));
  fit->setIconSize(QSize(18, 18));
  fit->setToolTip(QStringLiteral("适应画布"));
  m_fit = fit;
  toolbar->addWidget(fit);
  m_reset = glyphButton(paintFitGlyph, QStringLiteral("复位视角"), QStringLiteral("scene-view-reset"), toolbarRow);
  connect(m_reset, &QToolButton::clicked, this, [this] { m_state->resetCamera(); });
  toolbar->addWidget(m_reset);
  m_interiorToggle = glyphButton(paintLayersGlyph(true), QStringLiteral("显示内部设施"), QStringLiteral("scene-view-interior"),
                                 toolbarRow);
  m_interiorToggle->setCheckable(true);
  m_interiorToggle->setChecked(true);
  // The click flips the state, and renderStage() sets the check mark from it, so button and state
  // agree also when the state changes by another way.
  connect(m_interiorToggle, &QToolButton::clicked, this, [this] { m_state->toggleInterior(); });
  toolbar->addWidget(m_interiorToggle);
  m_fullScreenToggle = glyphButton(paintFullScreenGlyph(true), QStringLiteral("全屏"), QStringLiteral("scene-view-fullscreen"),
                                   toolbarRow);
  connect(m_fullScreenToggle, &QToolButton::clicked, this, [this] { m_state->setFullScreen(!m_state->fullScreen()); });
  toolbar->addWidget(m_fullScreenToggle);
  stage->addWidget(toolbarRow);
  m_summary = new SceneRuleSummary(*m_state, m_stage);
  stage->addWidget(m_summary);
  m_canvas = new SmartSceneCanvas(*m_state, m_stage);
  stage->addWidget(m_canvas);
  m_view3dSlot = new QWidget(m_stage);
  m_view3dSlot->setObjectName(QStringLiteral("scene-3d-slot"));
  auto *slot = new QVBoxLayout(m_view3dSlot);
  slot->setContentsMargins(0, 0, 0, 0);
  m_view3dSlot->hide();
  stage->addWidget(m_view3dSlot, 1);
  region->addWidget(m_stage);
  connect(fit, &QPushButton::clicked, m_canvas, &SmartSceneCanvas::fit);
  connect(m_canvas, &SmartSceneCanvas::pointActivated, this, [this](const QString &id, bool byKeyboard) {
    m_state->selectObject(id);
    // selectObject() emits changed() and render() has run by the time it returns, so the panel is
    // already visible if the point was accepted. A mouse user keeps the focus where it was.
    if (byKeyboard && m_panel->isVisible()) m_panel->focusFirst();
  });
  column->addWidget(m_canvasRegion);
  m_relationsToggle = new kit::Button(QStringLiteral("区域与连接"), kit::ButtonVariant::Text, content);
  m_relationsToggle->setObjectName(QStringLiteral("scene-map-relations-toggle"));
  connect(m_relationsToggle, &QPushButton::clicked, this, [this] {
    m_relationsOpen = !m_relationsOpen;
    render();
  });
  column->addWidget(m_relationsToggle, 0, Qt::AlignLeft);
  m_relations = plainLabel(QStringLiteral("scene-map-relations"), kit::TextRole::BodyMedium, content);
  column->addWidget(m_relations);
  column->addSpacing(12);
  m_pointsHeading = plainLabel(QStringLiteral("scene-map-points-heading"), kit::TextRole::TitleMedium, content);
  m_pointsHeading->setText(QStringLiteral("点位列表"));
  column->addWidget(m_pointsHeading);
  m_pointRows = new ScenePointList(content);
  m_pointRows->setModel(m_points);
  connect(m_pointRows, &kit::ListView::rowActivated, this, [this](const QString &key) {
    // Looked up by key at the moment of activation; -1 means the card has gone in the meantime.
    const int row = m_points->rowOf(key);
    if (row >= 0) m_state->selectObject(m_points->entry(row).pointId);
  });
  column->addWidget(m_pointRows);
  column->addStretch(1);
  m_pageColumn = column;
  // Handed over once its layout is filled, as QScrollArea requires for the content to show.
  m_scroll->setWidget(content);
  outer->addWidget(m_scroll, 1);
  // The selection panel floats over the page (right side from 900 px, else along the bottom).
  m_panel = new ScenePointPanel(*m_state, this);
  connect(m_panel, &ScenePointPanel::closedByKeyboard, this, [this] { m_canvas->setFocus(Qt::OtherFocusReason); });
  // The panel's height depends on what it holds, so new content means a new place, not just a new
  // size of the page.
  connect(m_panel, &ScenePointPanel::contentChanged, this, &SmartSceneMapRuntime::placePanel);
  connect(m_panel, &ScenePointPanel::relatedRulesRequested, this, [this](const QString &pointId) {
    m_focusBrowser = true;
    async::runDetached(lcDevicesScreens, m_state->openRules(pointId));
  });
  m_ruleBrowser = new SceneRuleBrowser(*m_state, this);
  // 3D full screen: an opaque surface over the whole page that takes the stage.
  m_fullScreenSurface = new QWidget(this);
  m_fullScreenSurface->setObjectName(QStringLiteral("scene-full-screen"));
  m_fullScreenSurface->setAutoFillBackground(true);
  auto *surface = new QVBoxLayout(m_fullScreenSurface);
  surface->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace16, kit::tokens::kSpace16,
                              kit::tokens::kSpace16);
  m_fullScreenSurface->hide();
  // Three sources change the room for the inline 3D view: a resized viewport, and a region or slot
  // that moves when something above it grows.
  m_scroll->viewport()->installEventFilter(this);
  m_canvasRegion->installEventFilter(this);
  m_view3dSlot->installEventFilter(this);

  const kit::AppLifecycle::State lifecycle = kit::AppLifecycle::instance().state();
  // A Detached lifecycle counts as foreground here only, so a page built in that state can
  // refresh. Later changes go by isForeground() alone.
  m_state->setForeground(lifecycle == kit::AppLifecycle::State::Detached || kit::AppLifecycle::instance().isForeground());
  connect(&kit::AppLifecycle::instance(), &kit::AppLifecycle::stateChanged, this,
          [this](kit::AppLifecycle::State) { m_state->setForeground(kit::AppLifecycle::instance().isForeground()); });
  // Connected after the state has its first foreground value; the render below draws it once,
  // before the first load begins.
  connect(m_state, &SmartSceneMapRuntimeState::changed, this, &SmartSceneMapRuntime::render);
  render();
  async::runDetached(lcDevicesScreens, m_state->load(true));
}

void SmartSceneMapRuntime::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  placePanel();
}

// Places everything that floats outside the layouts. It runs on a resize, on new panel content and
// at each render, after the parts have been shown or hidden, because it skips those not visible.
void SmartSceneMapRuntime::placePanel() {
  const int w = width();
  const int h = height();
  if (m_fullScreenSurface->isVisible()) {
    m_fullScreenSurface->setGeometry(rect());
    m_fullScreenSurface->raise();
  }
  // Floating on the right from 900 px, else along the bottom edge.
  if (m_ruleBrowser->isVisible()) {
    // Seven tenths of the page with a cap of 460: a page 600 high gives 420, one of 800 would give
    // 560 and gets 460.
    const int height = std::min(int(0.7 * h), 460);
    if (w >= 900) {
      // 16 px from the right edge: on a page 1000 wide the browser starts at 604.
      m_ruleBrowser->setGeometry(w - 16 - 380, 100, 380, height);
    } else {
      m_ruleBrowser->setGeometry(0, h - height, w, height);
    }
    m_ruleBrowser->raise();
  }
  if (m_panel->isVisible()) {
    // As high as what it holds (its body scrolls beyond): beside the canvas down to the page's
    // foot, along the bottom over at most half the page, so the selected point stays in sight.
    if (w >= 900) {
      // On a page 700 high at most 564 remain between the top offset of 120 and the foot of 16.
      // The lower bound of 0 keeps a very short page from giving a negative height.
      const int height = std::min(m_panel->fittingHeight(360), std::max(0, h - 120 - 16));
      // On the right, unless the selected point lies there: then on the left, clear of it.
      const std::optional<QString> selected = m_state->selectedPointId();
      QWidget *point = selected && m_canvas->isVisible()
                           ? m_canvas->findChild<QWidget *>(QStringLiteral("scene-point-") + *selected)
                           : nullptr;
      // On a page 1000 wide the panel would start at 624 and the limit, with 8 px to spare, is
      // 616: a point whose middle lies at 650 sends the panel to the left side.
      const bool pointOnRight = point && point->mapTo(this, point->rect().center()).x() >= w - 16 - 360 - 8;
      m_panel->setGeometry(pointOnRight ? 16 : w - 16 - 360, 120, 360, height);
    } else {
      // The height is measured for the full page width here, as the panel stretches from edge to
      // edge.
      const int height = std::min(m_panel->fittingHeight(w), h / 2);
      m_panel->setGeometry(0, h - height, w, height);
    }
    m_panel->raise();
  }
  // The panel has its final height by now, and the margin below is taken from it.
  const bool overFoot = m_panel->isVisible() && w < 900;
  // Room under the last card for the panel along the bottom, so any point can scroll above it.
  m_pageColumn->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace16, kit::tokens::kSpace16,
                                   kit::tokens::kSpace16 + (overFoot ? m_panel->height() : 0));
  // Once the page has taken that room.
  QTimer::singleShot(0, this, &SmartSceneMapRuntime::revealSelection);
}

bool SmartSceneMapRuntime::eventFilter(QObject *watched, QEvent *event) {
  // What sets the 3D view's room: the page's view, and where the view starts in the page.
  if ((watched == m_scroll->viewport() && event->type() == QEvent::Resize) ||
      ((watched == m_canvasRegion || watched == m_view3dSlot) && event->type() == QEvent::Move)) {
    fit3dSlot();
  }
  // The filter only listens: the event goes on to the widget it was meant for.
  return QWidget::eventFilter(watched, event);
}

void SmartSceneMapRuntime::fit3dSlot() {
  // On the full-screen surface the slot fills the layout freely, and a fixed height would hold it
  // back.
  if (m_view3dSlot->isHidden() || m_stage->parentWidget() != m_canvasRegion) return;
  // Inline, the view takes the room the page's view has left under the header and the toolbar, so
  // its whole drawing shows without scrolling the page.
  const int top = m_view3dSlot->mapTo(m_scroll->widget(), QPoint(0, 0)).y();
  // With a viewport of 800 and the slot at 200 the view gets 800 - 200 - 16 = 584. With a viewport
  // of 400 that would be 184, so the least height of 240 applies and the page scrolls.
  m_view3dSlot->setFixedHeight(std::max(m_scroll->viewport()->height() - top - kPageFoot, kLeast3dHeight));
}

// Scrolls a newly selected point into sight once. Each render leads here again, and without the
// remembered id a refresh would pull the page back after the user had scrolled away.
void SmartSceneMapRuntime::revealSelection() {
  const std::optional<QString> selected = m_state->selectedPointId();
  if (!selected || !m_panel->isVisible() || !m_canvas->isVisible()) {
    // Forgetting the id lets the same point be brought into view again when it is selected anew.
    m_revealed.clear();
    return;
  }
  if (*selected == m_revealed) return;
  auto *target = m_canvas->findChild<QWidget *>(QStringLiteral("scene-point-") + *selected);
  // Not laid out yet: the id is not remembered, so the next call tries again.
  if (!target || target->size().isEmpty()) return;
  m_revealed = *selected;
  // The part of the page's view the panel leaves free.
  QWidget *viewport = m_scroll->viewport();
  QRect free = viewport->rect();
  const QRect panel(viewport->mapFrom(this, m_panel->geometry().topLeft()), m_panel->size());
  // Only a panel as wide as the view cuts it short; one at the side leaves the full height free.
  if (panel.intersects(free) && panel.left() <= free.left() && panel.right() >= free.right()) {
    // QRect counts its bottom row as inside, so the free part ends one row above the panel.
    free.setBottom(std::min(free.bottom(), panel.top() - 1));
  }
  const QRect point(target->mapTo(viewport, QPoint(0, 0)), target->size());
  // Under the panel along the bottom: the page scrolls the point's middle to the middle of what
  // is free (beside the canvas the panel took the other side already).
  if (point.center().y() < free.top() || point.center().y() > free.bottom()) {
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // A point with its middle at 500 and free rows 0 to 299, whose middle is 149, moves the bar on
    // by 351. The bar itself stops at its ends.
    bar->setValue(bar->value() + point.center().y() - free.center().y());
  }
}

void SmartSceneMapRuntime::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Visibility drives the refresh: showing starts the timer and, from the second time on, a load;
  // hiding stops both.
  m_state->setVisible(isVisible());
}

void SmartSceneMapRuntime::hideEvent(QHideEvent *event) {
  QWidget::hideEvent(event);
  m_state->setVisible(false);
}

// The route may outlive the page, so it gets its freedom to pop back.
SmartSceneMapRuntime::~SmartSceneMapRuntime() { holdRoute(false); }

// Takes or releases the route's back action. Releasing when nothing is held does nothing, so
// callers need not know the current state.
void SmartSceneMapRuntime::holdRoute(bool hold) {
  // In full screen the route stays: a back request only leaves full screen.
  if (hold) {
    kit::Route *route = kit::Route::of(this);
    // Outside a page route there is no back action to hold, and m_heldRoute stays unset.
    if (!route || !route->isPage()) return;
    m_heldRoute = route;
    route->setCanPop(false);
    // The handler is kept by the route, so it reaches the page through a QPointer and does nothing
    // once the page is gone.
    route->setPopRefusedHandler([page = QPointer<SmartSceneMapRuntime>(this)] {
      if (page) page->back();
    });
  } else if (m_heldRoute) {
    m_heldRoute->setCanPop(true);
    m_heldRoute->setPopRefusedHandler({});
    m_heldRoute = nullptr;
  }
}

void SmartSceneMapRuntime::back() {
  // In full screen the back action only leaves full screen.
  if (m_state->fullScreen()) {
    m_state->setFullScreen(false);
    return;
  }
  Q_EMIT backRequested();
}

void SmartSceneMapRuntime::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_F5) {
    // Consumed here, so the key does not travel on to the parent widgets.
    async::runDetached(lcDevicesScreens, m_state->load());
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    // Escape closes the browser or the panel first, then leaves full screen, then the page.
    if (m_state->rulesOpen()) {
      m_state->closeRules();
      m_canvas->setFocus(Qt::OtherFocusReason);
      return;
    }
    if (m_state->selectedPointId() || m_state->selectedAreaId()) {
      m_state->clearSelection();
      return;
    }
    back();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Makes the 3D view at most once per stay in 3D mode; renderStage() clears the pointer when the
// mode ends.
void SmartSceneMapRuntime::ensureView3d() {
  if (m_view3d) return;
  if (m_make3d) {
    Scene3dCallbacks callbacks;
    // The view is deleted later and may still call back, so each callback checks that the page
    // exists.
    const QPointer<SmartSceneMapRuntime> page(this);
    callbacks.onSelect = [page](std::optional<QString> id) {
      if (!page) return;
      if (id) {
        page->m_state->selectObject(*id);
      } else if (page->m_state->isCurrent()) {
        // selectObject() tests the identity itself, clearSelection() does not, hence the check on
        // this path.
        page->m_state->clearSelection();
      }
    };
    callbacks.onUnavailable = [page] {
      if (page) page->unavailable3d();
    };
    m_view3d = m_make3d(m_view3dSlot, std::move(callbacks));
  }
  if (m_view3d) {
    m_view3dSlot->layout()->addWidget(m_view3d);
    m_view3d->show();
    return;
  }
  // No 3D view here: back to 2D as soon as this rebuild is over.
  QMetaObject::invokeMethod(this, &SmartSceneMapRuntime::unavailable3d, Qt::QueuedConnection);
}

void SmartSceneMapRuntime::unavailable3d() {
  // Once per view: the failed view is taken away; "三维" makes a new one.
  if (!m_state->unavailable3d()) return;
  // By now the state has signalled and the page has rendered in 2D, so the message appears over
  // the flat drawing.
  kit::showSnackBar(this, kNo3d, {.duration = std::chrono::milliseconds(4000)});
}

// Brings the stage in line with mode, full screen and scene. The order counts: the stage moves
// first, then the focus leaves the 3D slot, then the slot is hidden, and only at the end does the
// focus follow a full-screen change.
void SmartSceneMapRuntime::renderStage() {
  const SmartSceneMapRuntimeState &s = *m_state;
  const std::optional<SmartSceneMap> &scene = s.scene();
  // 3D may be chosen before there is a scene; the stage stays flat until one arrives and then
  // changes over by itself.
  const bool threeD = s.threeD() && scene.has_value();
  const bool fullScreen = s.fullScreen() && threeD;
  static_cast<kit::SegmentedButton *>(m_mode)->setSelected({threeD ? QStringLiteral("3d") : QStringLiteral("2d")});
  m_linkage->setEnabled(scene.has_value());
  m_fit->setVisible(!threeD);
  m_reset->setVisible(threeD);
  m_interiorToggle->setVisible(threeD);
  m_interiorToggle->setChecked(s.interior());
  m_interiorToggle->setIcon(kit::paintedIcon(paintLayersGlyph(s.interior()), kit::Theme::current().colors().onSurfaceVariant, 20));
  m_fullScreenToggle->setVisible(threeD);
  const QString fullScreenTip = fullScreen ? QStringLiteral("退出全屏") : QStringLiteral("全屏");
  m_fullScreenToggle->setToolTip(fullScreenTip);
  m_fullScreenToggle->setAccessibleName(fullScreenTip);
  m_fullScreenToggle->setIcon(
      kit::paintedIcon(paintFullScreenGlyph(!fullScreen), kit::Theme::current().colors().onSurfaceVariant, 20));
  m_summary->present();

  // The stage sits inline, or on the full-screen surface; the 3D view moves with it.
  QLayout *inline_ = m_canvasRegion->layout();
  QLayout *surface = m_fullScreenSurface->layout();
  if (fullScreen && m_stage->parentWidget() != m_fullScreenSurface) {
    // The stage is moved, not rebuilt, so canvas, toolbar and 3D view keep what they hold across
    // full screen.
    inline_->removeWidget(m_stage);
    surface->addWidget(m_stage);
  } else if (!fullScreen && m_stage->parentWidget() != m_canvasRegion) {
    surface->removeWidget(m_stage);
    inline_->addWidget(m_stage);
  }
  // Qt hides a widget when its parent changes, so the stage has to be shown again after a move.
  m_stage->show();
  // Taken from the theme at each render; together with the automatic fill it makes the surface
  // cover the page below.
  QPalette palette = m_fullScreenSurface->palette();
  palette.setColor(QPalette::Window, kit::Theme::current().colors().surface);
  m_fullScreenSurface->setPalette(palette);
  // Read before the next line overwrites it. isHidden() tells what was set on the surface itself,
  // even while the whole page is not on screen.
  const bool wasFullScreen = !m_fullScreenSurface->isHidden();
  m_fullScreenSurface->setVisible(fullScreen);
  // Hidden in full screen, so the keyboard cannot wander into the covered page.
  m_scroll->setVisible(!fullScreen);

  // The keyboard the view held goes back to the mode switch, which stays in view; left to Qt it
  // would go on to whatever follows the view and the page would scroll there.
  if (QWidget *focus = QApplication::focusWidget(); !threeD && focus && m_view3dSlot->isAncestorOf(focus)) {
    if (QToolButton *flat = static_cast<kit::SegmentedButton *>(m_mode)->button(QStringLiteral("2d"))) {
      flat->setFocus(Qt::OtherFocusReason);
    }
  }
  m_canvas->setVisible(!threeD);
  m_view3dSlot->setVisible(threeD);
  if (!threeD && m_view3d) {
    // The view leaves with 3D mode; the next "三维" makes a new one.
    m_view3d->hide();
    // Deletion waits for the event loop, because this can run inside a callback of the view
    // itself: its failure report leads through the state's signal to here.
    m_view3d->deleteLater();
    m_view3d = nullptr;
  }
  if (threeD) {
    if (fullScreen) {
      // Lifts the fixed height fit3dSlot() set inline; otherwise the view would keep that height
      // on the surface.
      m_view3dSlot->setMinimumHeight(0);
      m_view3dSlot->setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
      fit3dSlot();
    }
    ensureView3d();
    // Still null when there is no maker or the maker gave nothing; the return to 2D is then
    // already queued.
    if (m_view3d) {
      Scene3dViewInputs inputs;
      inputs.scene = *scene;
      // A point goes before an area when both are set, as they are for an id that names one of
      // each.
      inputs.selectedId = s.selectedPointId() ? s.selectedPointId() : s.selectedAreaId();
      inputs.active = s.visible() && s.foreground();
      inputs.interactive = true;
      inputs.interior = s.interior();
      inputs.resetRevision = s.resetRevision();
      if (const std::optional<SceneRuleProjection> projection = s.projection()) inputs.linkage = projection->visual();
      m_view3d->present(inputs);
    }
  }
  // Only on the change itself, so a refresh in between moves no focus and does not touch the
  // route.
  if (fullScreen != wasFullScreen) {
    holdRoute(fullScreen);
    // The keyboard follows the stage.
    if (fullScreen) {
      m_fullScreenToggle->setFocus(Qt::OtherFocusReason);
    } else if (m_scroll->isVisible()) {
      if (QWidget *button = static_cast<kit::SegmentedButton *>(m_mode)->button(threeD ? QStringLiteral("3d") : QStringLiteral("2d"))) {
        button->setFocus(Qt::OtherFocusReason);
      }
    }
  }
}

// Draws the whole page from the state and runs on every changed(), so each step must bear being
// repeated without an effect of its own. Focus therefore moves only on a pending wish or a real
// change.
void SmartSceneMapRuntime::render() {
  const SmartSceneMapRuntimeState &s = *m_state;
  const bool current = s.isCurrent();
  m_notCurrent->setVisible(!current);
  m_scroll->setVisible(current);
  if (!current) {
    // Only the notice shows: nothing holds the route any more.
    holdRoute(false);
    m_fullScreenSurface->hide();
    m_ruleBrowser->hide();
    m_panel->hide();
    return;
  }
  const std::optional<SmartSceneMap> &scene = s.scene();
  m_title->setText(scene ? scene->name : QStringLiteral("场景图"));
  // A press during a load would be ignored by load(); the disabled button shows that.
  m_refresh->setEnabled(!s.busy());
  m_progress->setVisible(s.loading());
  m_notice->setVisible(s.notice().has_value());
  m_notice->setText(s.notice().value_or(QString()));
  m_checked->setVisible(s.checkedAt().has_value());
  if (s.checkedAt()) m_checked->setText(QStringLiteral("状态检查 ") + smartTime(s.checkedAt()));
  const Json *location = scene ? smartFind(scene->layout, "location") : nullptr;
  const QString place = location ? sceneLocationLabel(*location) : QString();
  m_location->setVisible(!place.isEmpty());
  m_location->setText(QStringLiteral("地理位置：") + place);
  m_canvasRegion->setVisible(scene.has_value());
  // Before the canvas refresh and the panel: it decides whether the canvas is visible, which the
  // placing and the focus steps below rely on.
  renderStage();
  m_canvas->refresh();
  // Asked before present(), which may hide the browser; after that the focus has already gone
  // elsewhere.
  const bool browserHadFocus = m_ruleBrowser->isVisible() && m_ruleBrowser->isAncestorOf(QApplication::focusWidget());
  m_ruleBrowser->present();
  m_panel->present();
  placePanel();
  if (m_ruleBrowser->isVisible() && m_focusBrowser && !s.rulesLoading()) {
    // The wish is fulfilled only once the rules have arrived.
    m_focusBrowser = false;
    m_ruleBrowser->focusFirst();
  } else if (m_ruleBrowser->isVisible() && m_focusBrowser) {
    // While they load the focus goes into the browser already, and the wish stays open so that it
    // moves to the first item when the list is there.
    m_ruleBrowser->focusFirst();
  } else if (!m_ruleBrowser->isVisible() && browserHadFocus) {
    // A rule chosen or the browser closed: the keyboard goes back to the drawing.
    m_focusBrowser = false;
    if (m_canvas->isVisible()) m_canvas->setFocus(Qt::OtherFocusReason);
  }

  QStringList lines;
  // Both kinds of line go into one text; with neither areas nor connections the toggle disappears
  // as well.
  if (scene) {
    for (const Json &area : s.orderedAreas()) lines << s.areaLine(area);
    for (const Json &connection : s.sceneConnections()) lines << s.connectionLine(connection);
  }
  m_relationsToggle->setVisible(!lines.isEmpty());
  m_relationsToggle->setText(m_relationsOpen ? QStringLiteral("区域与连接 ▴") : QStringLiteral("区域与连接 ▾"));
  m_relations->setVisible(!lines.isEmpty() && m_relationsOpen);
  m_relations->setText(lines.join(u'\n'));

  m_pointsHeading->setVisible(scene.has_value());
  QList<ScenePointCardEntry> entries;
  if (scene) {
    for (const Json &point : s.scenePoints()) {
      const QString id = idText(point);
      ScenePointCardEntry e;
      e.key = QStringLiteral("scene-point-list-") + id;
      e.pointId = id;
      e.title = shell::WorkspaceDisplayLabels::name(this, s.pointLabel(point));
      const Json *row = s.node(point);
      e.value = smartScenePointDisplay(row);
      if (const Json *area = s.pointArea(point)) e.area = smartTextOr(*area, "name");
      // A point without a node row has no reading that could be out of date, so it carries no
      // mark.
      e.stale = row && smartIsTrue(*row, "telemetry_stale");
      entries.append(e);
    }
  }
  // The full list is handed over each time under stable keys, so a card keeps its identity across
  // refreshes and rolesChanged() can tell what moved.
  m_points->setEntries(entries);
  m_pointRows->setVisible(!entries.isEmpty());
}

// ---- list page ----

SmartSceneMapsScreen::SmartSceneMapsScreen(SmartDeviceService &service, SmartSceneMapsState::IsCurrent isCurrent,
                                           QWidget *parent)
    : QWidget(parent), m_service(service), m_isCurrent(isCurrent) {
  setObjectName(QStringLiteral("scene-maps-screen"));
  // The member took its copy in the initialiser list, so the parameter can be moved here;
  // openScene() needs that copy for each live page.
  m_state = new SmartSceneMapsState(service, std::move(isCurrent), this);
  m_cards = new SmartSceneCardModel(this);
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  m_notCurrent = new QLabel(QStringLiteral("工作身份已切换"), this);
  m_notCurrent->setObjectName(QStringLiteral("scene-maps-not-current"));
  m_notCurrent->setAlignment(Qt::AlignCenter);
  outer->addWidget(m_notCurrent, 1);
  m_scroll = new QScrollArea(this);
  m_scroll->setObjectName(QStringLiteral("scene-maps-scroll"));
  m_scroll->setWidgetResizable(true);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto *content = new QWidget(m_scroll);
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace16, kit::tokens::kSpace16,
                             kit::tokens::kSpace16);
  column->setSpacing(kit::tokens::kSpace8);
  // No back of its own: the list is a segment of the devices screen, whose surface header holds the back.
  auto *head = new QHBoxLayout;
  auto *title = plainLabel(QStringLiteral("scene-maps-title"), kit::TextRole::TitleLarge, content);
  title->setText(QStringLiteral("场景图"));
  head->addWidget(title, 1);
  m_refresh = iconButton(kit::Icon::Refresh, QStringLiteral("刷新场景图"), QStringLiteral("scene-maps-refresh"), content);
  connect(m_refresh, &QToolButton::clicked, this, [this] { async::runDetached(lcDevicesScreens, m_state->load()); });
  head->addWidget(m_refresh);
  column->addLayout(head);
  m_progress = thinProgress(QStringLiteral("scene-maps-loading"), content);
  column->addWidget(m_progress);
  m_error = plainLabel(QStringLiteral("scene-maps-error"), kit::TextRole::BodyMedium, content);
  kit::setTextColor(m_error, QStringLiteral("error"));
  column->addWidget(m_error);
  m_empty = plainLabel(QStringLiteral("scene-maps-empty"), kit::TextRole::BodyMedium, content);
  m_empty->setText(QStringLiteral("当前企业暂无已发布场景图"));
  column->addWidget(m_empty);
  m_rows = new kit::ModelRowView(m_cards, content);
  m_rows->setObjectName(QStringLiteral("scene-maps-list"));
  m_rows->setSpacing(kit::tokens::kSpace8);
  m_rows->setRowFactory([this](const QModelIndex &, QWidget *rowParent) -> QWidget * {
    auto *card = new SceneCard(rowParent);
    card->onTap = [this, card] {
      // The row is looked up when the card is tapped, not remembered from when it was built, since
      // a reload may have moved or removed the entry.
      const int row = m_cards->rowOf(card->objectName());
      if (row >= 0) openScene(m_cards->entry(row).sceneId);
    };
    return card;
  });
  m_rows->setRowUpdater([this](QWidget *row, const QModelIndex &index) {
    // The cast is sound because the factory above makes nothing but SceneCard rows.
    static_cast<SceneCard *>(row)->present(m_cards->entry(index.row()));
  });
  column->addWidget(m_rows);
  column->addStretch(1);
  m_scroll->setWidget(content);
  outer->addWidget(m_scroll, 1);
  connect(m_state, &SmartSceneMapsState::changed, this, &SmartSceneMapsScreen::render);
  render();
  async::runDetached(lcDevicesScreens, m_state->load());
}

void SmartSceneMapsScreen::openScene(const QString &sceneId) {
  // One scene at a time: a second tap, before the list has gone from sight, is ignored.
  if (!m_state->isCurrent() || m_runtime) return;
  m_runtime = new SmartSceneMapRuntime(sceneId, m_service, m_isCurrent, this, m_make3d);
  connect(m_runtime, &SmartSceneMapRuntime::backRequested, this, &SmartSceneMapsScreen::closeScene);
  // The page joins the list's own layout; render() then hides the list, so the two take turns in
  // the same room.
  layout()->addWidget(m_runtime);
  render();
  m_runtime->setFocus();
  Q_EMIT sceneOpenChanged(true);
}

void SmartSceneMapsScreen::closeScene() {
  if (!m_runtime) return;
  // Read before the page is let go, and built like the keys in render(), since it has to match a
  // card's object name.
  const QString key = QStringLiteral("scene-map-") + m_runtime->state().sceneId();
  m_runtime->hide();
  // The call comes from a signal of that very page, so it must live until the signal has returned.
  m_runtime->deleteLater();
  m_runtime = nullptr;
  // With the pointer cleared this shows the list again. It has to come before the focus below,
  // which a hidden card could not take.
  render();
  Q_EMIT sceneOpenChanged(false);
  // Back to the card that was opened.
  if (QWidget *card = findChild<QWidget *>(key)) card->setFocus();
}

void SmartSceneMapsScreen::keyPressEvent(QKeyEvent *event) {
  // With a scene open the key belongs to the live page, which reloads itself.
  if (event->key() == Qt::Key_F5 && !m_runtime) {
    async::runDetached(lcDevicesScreens, m_state->load());
    return;
  }
  QWidget::keyPressEvent(event);
}

void SmartSceneMapsScreen::render() {
  const bool current = m_state->isCurrent();
  m_notCurrent->setVisible(!current);
  // List and live page exclude each other, and after a change of identity both give way to the
  // notice.
  m_scroll->setVisible(current && !m_runtime);
  if (m_runtime) m_runtime->setVisible(current);
  // The rest keeps its old content, which is out of sight at this point.
  if (!current) return;
  m_progress->setVisible(m_state->loading());
  m_error->setVisible(m_state->error().has_value());
  m_error->setText(m_state->error().value_or(QString()));
  // "Empty" is claimed only after a finished load without an error, so neither waiting nor failing
  // reads as an enterprise without scenes.
  m_empty->setVisible(!m_state->loading() && !m_state->error() && m_state->maps().isEmpty());
  QList<SmartSceneCardEntry> entries;
  for (const SmartSceneMap &map : m_state->maps()) {
    entries.append({QStringLiteral("scene-map-") + map.sceneId, map.sceneId, map.name});
  }
  m_cards->setEntries(entries);
  m_rows->setVisible(!entries.isEmpty());
}

}  // namespace veltro::devices
