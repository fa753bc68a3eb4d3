/*
 * Draws the floating panel that shows the selected point or area of a scene map and lets the user
 * command the point. The constructor builds the widgets once, and present() refills them from the
 * shared SmartSceneMapRuntimeState, which holds the selection. Command clicks start askSwitch() or
 * askValue(), coroutines that ask in a dialog, keep m_asking raised meanwhile and then pass the
 * command to the state. Closing clears the state's selection, and the panel hides when present()
 * next finds nothing selected. fittingHeight() measures the rows as present() left them, so it has
 * to run after it.
 */
#include "devices/screens/smart_scene_point_panel.h"

#include "foundation/async/guarded.h"
#include "devices/models/smart_device.h"
#include "devices/models/smart_device_texts.h"
#include "devices/models/smart_json.h"
#include "devices/models/smart_scene_texts.h"
#include "devices/screens/devices_screens_log.h"
#include "devices/screens/smart_device_dialogs.h"
#include "devices/screens/smart_scene_maps_screen.h"
#include "devices/screens/smart_scene_rules_overlay.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/confirm_dialog.h"
#include "kit/elided_label.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "shell/widgets/workspace_scopes.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QScrollBar>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace veltro::devices {

namespace {

// A missing or null id gives an empty string, which the related-rules button treats as no point.
QString idText(const Json &object) {
  const Json *id = smartFind(object, "id");
  return id && !id->is_null() ? json::textOf(*id) : QString();
}

// Plain text format keeps markup characters in scene names and notes literal instead of letting
// them be rendered.
kit::ElidedLabel *line(const QString &name, int lines, kit::TextRole role, QWidget *parent) {
  auto *label = new kit::ElidedLabel(lines, parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  kit::setTextStyle(label, role);
  return label;
}

// Several lines of plain text. A word-wrapped QLabel in this scrolled column gets less height than
// its text needs; the elided label's own height does not.
kit::ElidedLabel *wrapped(const QString &name, QWidget *parent) { return line(name, 8, kit::TextRole::BodyMedium, parent); }

// The kind glyph of the status block: power (relay), tuning (analog output), a dot (lamp), a sensor.
QPixmap kindIcon(const QString &widget, const QColor &colour) {
  // The lamp is one filled dot, so it gets a 12 px pixmap; the line glyphs need 20 px.
  const int size = widget == u"lamp" ? 12 : 20;
  const QIcon icon = kit::paintedIcon(
      [widget](QPainter &p, const QRectF &r, const QColor &c) {
        p.setRenderHint(QPainter::Antialiasing);
        // The pen scales with the glyph: a tenth of the width, so 2 px on a 20 px icon.
        p.setPen(QPen(c, r.width() / 10.0, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // A 15% inset on each side leaves a 14 px box in a 20 px glyph, so the round pen ends stay
        // inside the pixmap.
        const QRectF box = r.adjusted(r.width() * 0.15, r.height() * 0.15, -r.width() * 0.15, -r.height() * 0.15);
        if (widget == u"relay") {
          // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
          // Starting at 120° and sweeping 300° ends at 60°, which leaves a 60° gap at the top for
          // the vertical stroke drawn next.
          p.drawArc(box, 120 * 16, 300 * 16);
          p.drawLine(QPointF(box.center().x(), box.top() - r.height() * 0.05), box.center());
        } else if (widget == u"ao") {
          // Three slider tracks at 15%, 50% and 85% of the box height; the middle knob sits at 70%
          // of the track, the outer two at 30%.
          for (int i = 0; i < 3; ++i) {
            const double y = box.top() + box.height() * (0.15 + 0.35 * i);
            p.drawLine(QPointF(box.left(), y), QPointF(box.right(), y));
            p.drawEllipse(QPointF(box.left() + box.width() * (i == 1 ? 0.7 : 0.3), y), r.width() * 0.07, r.width() * 0.07);
          }
        } else if (widget == u"lamp") {
          p.setPen(Qt::NoPen);
          p.setBrush(c);
          p.drawEllipse(r.center(), r.width() * 0.4, r.width() * 0.4);
        } else {
          // Any other widget kind ends here: a centre dot with one arc from 30° to 150° above and
          // one from 210° to 330° below, open at both sides.
          p.setBrush(c);
          p.drawEllipse(r.center(), r.width() * 0.1, r.width() * 0.1);
          p.setBrush(Qt::NoBrush);
          p.drawArc(box, 30 * 16, 120 * 16);
          p.drawArc(box, 210 * 16, 120 * 16);
        }
      },
      colour, size);
  return icon.pixmap(size, size);
}

}  // namespace

// The panel keeps a reference to the state, so the state must outlive it. Child widgets belong to
// their Qt parents and are not deleted by hand.
ScenePointPanel::ScenePointPanel(SmartSceneMapRuntimeState &state, QWidget *parent) : QFrame(parent), m_state(state) {
  setObjectName(QStringLiteral("scene-point-panel"));
  // It floats over the page; the frame is painted here.
  kit::setStyleRole(this, QStringLiteral("layer"));
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace8, kit::tokens::kSpace8, kit::tokens::kSpace12);
  outer->setSpacing(kit::tokens::kSpace4);
  auto *head = new QHBoxLayout;
  m_title = new QLabel(this);
  m_title->setObjectName(QStringLiteral("scene-point-panel-title"));
  kit::setTextStyle(m_title, kit::TextRole::TitleMedium);
  head->addWidget(m_title, 1);
  m_close = new QToolButton(this);
  m_close->setObjectName(QStringLiteral("scene-point-panel-close"));
  m_close->setIcon(kit::lineIcon(kit::Icon::Close, kit::Theme::current().colors().onSurfaceVariant, 20));
  kit::setStyleVariant(m_close, QStringLiteral("icon"));
  m_close->setToolTip(QStringLiteral("关闭点位面板"));
  m_close->setAccessibleName(QStringLiteral("关闭点位面板"));
  // Only the selection is cleared here; the hiding is left to present(), so the panel and the
  // state cannot disagree about what is open.
  connect(m_close, &QToolButton::clicked, this, [this] { m_state.clearSelection(); });
  head->addWidget(m_close);
  outer->addLayout(head);

  m_scroll = new QScrollArea(this);
  m_scroll->setObjectName(QStringLiteral("scene-point-panel-scroll"));
  m_scroll->setWidgetResizable(true);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The viewport and the body leave their backgrounds unfilled so the surface painted in
  // paintEvent() shows through.
  m_scroll->viewport()->setAutoFillBackground(false);
  auto *body = new QWidget(m_scroll);
  body->setAutoFillBackground(false);
  auto *column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, kit::tokens::kSpace8, 0);
  column->setSpacing(kit::tokens::kSpace6);
  // The body is never squeezed below what its rows need; the panel scrolls instead.
  column->setSizeConstraint(QLayout::SetMinimumSize);

  m_pointBlock = new QWidget(body);
  m_pointBlock->setObjectName(QStringLiteral("scene-point-status"));
  // The point's place and its status: one above the other, side by side in a wide panel so that
  // its commands show without scrolling.
  m_pointRow = new QBoxLayout(QBoxLayout::TopToBottom, m_pointBlock);
  m_pointRow->setContentsMargins(0, 0, 0, 0);
  m_pointRow->setSpacing(kit::tokens::kSpace6);
  auto *relations = new QWidget(m_pointBlock);
  relations->setObjectName(QStringLiteral("scene-point-relations"));
  auto *place = new QVBoxLayout(relations);
  place->setContentsMargins(0, 0, 0, 0);
  place->setSpacing(kit::tokens::kSpace6);
  auto *status = new QWidget(m_pointBlock);
  auto *point = new QVBoxLayout(status);
  point->setContentsMargins(0, 0, 0, 0);
  point->setSpacing(kit::tokens::kSpace6);
  // Equal stretch gives both parts the same share when the row lies side by side, and top
  // alignment keeps the shorter one from drifting to the middle.
  m_pointRow->addWidget(relations, 1, Qt::AlignTop);
  m_pointRow->addWidget(status, 1, Qt::AlignTop);
  m_related = new kit::Button(QStringLiteral("相关联动"), kit::ButtonVariant::Text, relations);
  m_related->setObjectName(QStringLiteral("scene-point-rules"));
  m_related->setIcon(sceneLinkageIcon(kit::Theme::current().colors().primary, 18));
  m_related->setIconSize(QSize(18, 18));
  connect(m_related, &QPushButton::clicked, this, [this] {
    // The id is the one present() last displayed, not a fresh read of the selection, so the
    // request matches what the user sees.
    if (!m_shownPoint.isEmpty()) Q_EMIT relatedRulesRequested(m_shownPoint);
  });
  place->addWidget(m_related, 0, Qt::AlignLeft);
  m_pointArea = line(QStringLiteral("scene-point-area"), 1, kit::TextRole::BodySmall, relations);
  m_pointLocation = line(QStringLiteral("scene-point-location"), 1, kit::TextRole::BodySmall, relations);
  m_pointLinks = wrapped(QStringLiteral("scene-point-connections"), relations);
  // wrapped() has already set BodyMedium; this second call replaces it with the smaller role.
  kit::setTextStyle(m_pointLinks, kit::TextRole::BodySmall);
  place->addWidget(m_pointArea);
  place->addWidget(m_pointLocation);
  place->addWidget(m_pointLinks);
  auto *titleRow = new QHBoxLayout;
  titleRow->setSpacing(kit::tokens::kSpace8);
  m_kindIcon = new QLabel(status);
  m_kindIcon->setObjectName(QStringLiteral("scene-point-kind"));
  m_kindIcon->setFixedSize(kit::tokens::kListIconSize, kit::tokens::kListIconSize);
  m_kindIcon->setAlignment(Qt::AlignCenter);
  titleRow->addWidget(m_kindIcon);
  m_pointTitle = line(QStringLiteral("scene-point-title"), 1, kit::TextRole::TitleSmall, status);
  titleRow->addWidget(m_pointTitle, 1);
  point->addLayout(titleRow);
  m_value = line(QStringLiteral("scene-point-value"), 1, kit::TextRole::TitleLarge, status);
  point->addWidget(m_value);
  m_freshness = line(QStringLiteral("scene-point-freshness"), 1, kit::TextRole::BodySmall, status);
  kit::setTextColor(m_freshness, QStringLiteral("onSurfaceVariant"));
  point->addWidget(m_freshness);
  // The commands share one container so that present() can hide the whole row at once for points
  // that take no command.
  m_buttons = new QWidget(status);
  auto *buttons = new QHBoxLayout(m_buttons);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(kit::tokens::kSpace8);
  m_on = new kit::Button(QStringLiteral("接通"), kit::ButtonVariant::Tonal, m_buttons);
  m_on->setObjectName(QStringLiteral("scene-point-on"));
  m_off = new kit::Button(QStringLiteral("断开"), kit::ButtonVariant::Outlined, m_buttons);
  m_off->setObjectName(QStringLiteral("scene-point-off"));
  m_set = new kit::Button(QStringLiteral("设值"), kit::ButtonVariant::Tonal, m_buttons);
  m_set->setObjectName(QStringLiteral("scene-point-set"));
  buttons->addWidget(m_on);
  buttons->addWidget(m_off);
  buttons->addWidget(m_set);
  buttons->addStretch(1);
  point->addWidget(m_buttons);
  // A clicked slot cannot await, so the coroutine runs detached. The panel may be destroyed before
  // it ends, which is why the coroutines guard themselves with a QPointer.
  connect(m_on, &QPushButton::clicked, this, [this] { async::runDetached(lcDevicesScreens, askSwitch(true)); });
  connect(m_off, &QPushButton::clicked, this, [this] { async::runDetached(lcDevicesScreens, askSwitch(false)); });
  connect(m_set, &QPushButton::clicked, this, [this] { async::runDetached(lcDevicesScreens, askValue()); });
  m_receipt = line(QStringLiteral("scene-point-receipt"), 2, kit::TextRole::BodyMedium, status);
  point->addWidget(m_receipt);
  m_checkReceipt = new kit::Button(QStringLiteral("核对回执"), kit::ButtonVariant::Text, status);
  m_checkReceipt->setObjectName(QStringLiteral("scene-point-receipt-check"));
  connect(m_checkReceipt, &QPushButton::clicked, this, [this] {
    // The selection is read at the time of the click and tested before it is dereferenced, since
    // it may have been cleared since the button was shown.
    if (m_state.selectedPointId()) async::runDetached(lcDevicesScreens, m_state.checkReceipt(*m_state.selectedPointId()));
  });
  point->addWidget(m_checkReceipt, 0, Qt::AlignLeft);
  m_detailsToggle = new kit::Button(QStringLiteral("详情"), kit::ButtonVariant::Text, status);
  m_detailsToggle->setObjectName(QStringLiteral("scene-point-details-toggle"));
  // present() comes before the signal, so a receiver that calls fittingHeight() measures the
  // details row in its new state.
  connect(m_detailsToggle, &QPushButton::clicked, this, [this] {
    m_detailsOpen = !m_detailsOpen;
    present();
    Q_EMIT contentChanged();
  });
  point->addWidget(m_detailsToggle, 0, Qt::AlignLeft);
  m_details = wrapped(QStringLiteral("scene-point-details"), status);
  kit::setTextStyle(m_details, kit::TextRole::BodySmall);
  point->addWidget(m_details);
  column->addWidget(m_pointBlock);

  m_areaBlock = new QWidget(body);
  m_areaBlock->setObjectName(QStringLiteral("scene-area-details"));
  auto *area = new QVBoxLayout(m_areaBlock);
  area->setContentsMargins(0, 0, 0, 0);
  area->setSpacing(kit::tokens::kSpace4);
  m_areaName = line(QStringLiteral("scene-area-name"), 1, kit::TextRole::TitleSmall, m_areaBlock);
  m_areaParent = line(QStringLiteral("scene-area-parent"), 1, kit::TextRole::BodySmall, m_areaBlock);
  m_areaLocation = line(QStringLiteral("scene-area-location"), 1, kit::TextRole::BodySmall, m_areaBlock);
  m_areaLinks = wrapped(QStringLiteral("scene-area-connections"), m_areaBlock);
  kit::setTextStyle(m_areaLinks, kit::TextRole::BodySmall);
  area->addWidget(m_areaName);
  area->addWidget(m_areaParent);
  area->addWidget(m_areaLocation);
  area->addWidget(m_areaLinks);
  column->addWidget(m_areaBlock);
  m_notice = wrapped(QStringLiteral("scene-point-panel-notice"), body);
  kit::setTextColor(m_notice, QStringLiteral("error"));
  column->addWidget(m_notice);
  // The stretch takes up spare height, so the rows stay together at the top of a tall panel.
  column->addStretch(1);
  m_scroll->setWidget(body);
  outer->addWidget(m_scroll, 1);
  // Hidden until present() finds a selection.
  setVisible(false);
}

// Returns the height at which everything fits without scrolling at this width. It also switches
// the direction of the point block, so the call changes the layout, and the result is not capped
// to the space available.
int ScenePointPanel::fittingHeight(int width) {
  // Side by side from this width: each half keeps room for 接通 and 断开 and a line of text.
  constexpr int kTwoColumns = 560;
  // The limit is compared with the full panel width, margins included: 559 stacks the two parts,
  // 560 puts them side by side.
  m_pointRow->setDirection(width >= kTwoColumns ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  QWidget *body = m_scroll->widget();
  const QMargins outer = layout()->contentsMargins();
  // The body's width inside the panel's margins, less a scroll bar it may need.
  const int bodyWidth = width - outer.left() - outer.right() - m_scroll->verticalScrollBar()->sizeHint().width();
  QLayout *column = body->layout();
  // The rows that present() has just shown, hidden or filled tell their layouts only from the event
  // loop; until then the layouts measure with the former hints (a panel some 70 px too tall).
  for (QWidget *row : body->findChildren<QWidget *>()) row->updateGeometry();
  // Dropping the cached hints and activating at once makes the measurements below use the rows'
  // current state.
  column->invalidate();
  column->activate();
  // The body is never squeezed below its layout's minimum (see the constructor).
  const int bodyHeight =
      std::max(column->hasHeightForWidth() ? column->heightForWidth(bodyWidth) : column->sizeHint().height(),
               column->minimumSize().height());
  // The header row is as tall as the larger of its two items. The outer layout holds just the
  // header and the scroll area, hence a single spacing in the sum.
  const int head = std::max(m_title->sizeHint().height(), m_close->sizeHint().height());
  return outer.top() + head + layout()->spacing() + bodyHeight + outer.bottom();
}

// Rebuilds the visible content from the state and can be called repeatedly. The JSON pointers are
// used only within this call and are not stored; just the shown id, the details flag and a pending
// focus target carry over to the next one.
void ScenePointPanel::present() {
  const SmartSceneMapRuntimeState &s = m_state;
  const Json *point = s.selectedPoint();
  const Json *area = s.selectedArea();
  // Forgetting the shown id and the open flag means that selecting the same point again starts
  // with its details collapsed.
  if (!point && !area) {
    m_shownPoint.clear();
    m_detailsOpen = false;
    setVisible(false);
    return;
  }
  const kit::ColorScheme &c = kit::Theme::current().colors();
  // If both a point and an area are set, both blocks are shown and the title goes to the point.
  m_title->setText(point ? QStringLiteral("点位状态") : QStringLiteral("区域详情"));
  m_pointBlock->setVisible(point != nullptr);
  if (point) {
    const QString id = idText(*point);
    // A refresh of the same point keeps the details open; a different point starts collapsed.
    if (id != m_shownPoint) m_detailsOpen = false;
    m_shownPoint = id;
    // Where the point is: its area, the area's location, the connections that touch it.
    const Json *home = s.pointArea(*point);
    m_pointArea->setVisible(home != nullptr);
    if (home) m_pointArea->setFullText(QStringLiteral("所属区域：") + smartTextOr(*home, "name"));
    // With no area or no location the text stays empty, and the location row is hidden rather than
    // shown with a bare prefix.
    const Json *place = home ? smartFind(*home, "location") : nullptr;
    const QString placeText = place ? sceneLocationLabel(*place) : QString();
    m_pointLocation->setVisible(!placeText.isEmpty());
    m_pointLocation->setFullText(QStringLiteral("区域位置：") + placeText);
    QStringList links;
    if (s.scene()) {
      for (const Json &link : s.sceneConnections()) {
        const Json *source = smartFind(link, "source");
        const Json *target = smartFind(link, "target");
        // A connection counts if either end is this point. One whose source and target are both
        // this id is still listed once, because the two tests are joined in one condition.
        if ((source && json::textOf(*source) == id) || (target && json::textOf(*target) == id)) links << s.connectionLine(link);
      }
    }
    m_pointLinks->setVisible(!links.isEmpty());
    m_pointLinks->setFullText(links.join(u'\n'));

    // The live row may be null. Then the commands, receipt and details are hidden, and the title
    // falls back to the point's own data.
    const Json *row = s.node(*point);
    const QString widget = smartTextOr(*point, "widget");
    const Json *value = row ? smartFind(*row, "value") : nullptr;
    // The icon is highlighted only for a row that carries a telemetry_stale flag that is not true,
    // and a value that is neither null nor boolean false. A row without the flag counts as not on,
    // while a number counts as on.
    const bool on = row && !smartIsTrue(*row, "telemetry_stale") && smartFind(*row, "telemetry_stale") && value &&
                    !value->is_null() && !(value->is_boolean() && !value->get<bool>());
    m_kindIcon->setPixmap(kindIcon(widget, on ? c.primary : c.outline));
    m_kindIcon->setProperty("on", on);
    // The title falls back in order: trimmed label, row name, node_id. A label of blanks on a row
    // named "K1" shows "K1".
    QString title = smartTextOr(*point, "label").trimmed();
    if (title.isEmpty() && row) title = smartTextOr(*row, "name");
    if (title.isEmpty()) title = smartTextOr(*point, "node_id");
    m_pointTitle->setFullText(shell::WorkspaceDisplayLabels::name(this, title));
    m_value->setFullText(smartScenePointDisplay(row));
    m_freshness->setFullText(scenePointFreshness(row));
    const bool controls = row && (widget == u"relay" || widget == u"ao");
    m_buttons->setVisible(controls);
    m_on->setVisible(widget == u"relay");
    m_off->setVisible(widget == u"relay");
    m_set->setVisible(widget == u"ao");
    // While a dialog is open m_asking disables the commands, even if the state would accept one.
    const bool enabled = !m_asking && s.controllable(*point);
    // Focus has to be read before the buttons are disabled, because Qt moves it away from a
    // disabled widget. focusWidget() alone names the last focused child even when the keyboard is
    // elsewhere, hence the extra hasFocus() test.
    QWidget *focused = focusWidget();
    const bool onCommand = focused && (focused == m_on || focused == m_off || focused == m_set) && focused->hasFocus();
    if (!enabled && onCommand) m_refocus = focused;
    m_on->setEnabled(enabled);
    m_off->setEnabled(enabled);
    m_set->setEnabled(enabled);
    // A refresh disables the commands for a moment; the keyboard goes back to the one it was on.
    if (enabled && m_refocus) {
      // Focus returns only if the button is still shown, which fails after a change from a relay
      // to an analog point, and if no other window holds the focus, so an open dialog keeps the
      // keyboard.
      QWidget *now = QApplication::focusWidget();
      if (m_refocus->isVisibleTo(this) && (!now || now->window() == window())) {
        m_refocus->setFocus(Qt::OtherFocusReason);
      }
      // Cleared even when focus was not restored, so that a later refresh does not pull the
      // keyboard back unexpectedly.
      m_refocus = nullptr;
    }
    const std::optional<SmartReceipt> receipt = row ? s.receipt(id) : std::nullopt;
    m_receipt->setVisible(receipt.has_value());
    if (receipt) m_receipt->setFullText(receipt->label());
    // Checking makes sense only while the receipt is still pending; a settled one shows its label
    // alone.
    m_checkReceipt->setVisible(receipt && receipt->pending());
    QStringList details;
    if (row) {
      // A time that smartEpoch() cannot supply is left out, so the details may hold any subset of
      // the two times and the note, or nothing.
      if (const auto observed = smartEpoch(smartFind(*row, "observed_at"))) details << QStringLiteral("采集 ") + smartTime(observed);
      if (const auto received = smartEpoch(smartFind(*row, "received_at"))) details << QStringLiteral("接收 ") + smartTime(received);
      const QString note = smartTextOr(*row, "note");
      if (!note.isEmpty()) details << shell::WorkspaceDisplayLabels::name(this, note);
    }
    // Without details the toggle disappears too, but m_detailsOpen is kept, so details that return
    // on a refresh of the same point reappear as the user left them.
    m_detailsToggle->setVisible(!details.isEmpty());
    m_detailsToggle->setText(m_detailsOpen ? QStringLiteral("详情 ▴") : QStringLiteral("详情 ▾"));
    m_details->setVisible(!details.isEmpty() && m_detailsOpen);
    m_details->setFullText(details.join(u'\n'));
  }
  m_areaBlock->setVisible(area != nullptr);
  if (area) {
    m_areaName->setFullText(smartTextOr(*area, "name"));
    const Json *parent = smartFind(*area, "parent_id");
    const bool hasParent = parent && !parent->is_null();
    m_areaParent->setVisible(hasParent);
    if (hasParent) {
      QString parentName = json::textOf(*parent);
      // An empty label means the state does not know the parent, and the raw id is shown instead.
      const QString known = s.objectLabel(parentName);
      if (!known.isEmpty()) parentName = known;
      m_areaParent->setFullText(QStringLiteral("所属区域：") + parentName);
    }
    const Json *place = smartFind(*area, "location");
    const QString placeText = place ? sceneLocationLabel(*place) : QString();
    m_areaLocation->setVisible(!placeText.isEmpty());
    m_areaLocation->setFullText(QStringLiteral("区域位置：") + placeText);
    QStringList links;
    // Connections are matched as for a point, but against the area's own id.
    const QString id = idText(*area);
    if (s.scene()) {
      for (const Json &link : s.sceneConnections()) {
        const Json *source = smartFind(link, "source");
        const Json *target = smartFind(link, "target");
        if ((source && json::textOf(*source) == id) || (target && json::textOf(*target) == id)) links << s.connectionLine(link);
      }
    }
    m_areaLinks->setVisible(!links.isEmpty());
    m_areaLinks->setFullText(links.join(u'\n'));
  }
  // The notice is independent of the blocks above, but it is reached only with a selection because
  // of the early return.
  m_notice->setVisible(s.notice().has_value());
  m_notice->setFullText(s.notice().value_or(QString()));
  setVisible(true);
}

// Asks for confirmation, then sends the relay command. Everything the dialog shows is gathered
// before the wait, and each condition that may change during it is tested again afterwards.
QCoro::Task<> ScenePointPanel::askSwitch(bool on) {
  const Json *selected = m_state.selectedPoint();
  // The m_asking test stops a second dialog from opening over the first.
  if (!selected || !m_state.controllable(*selected) || m_asking) co_return;
  // The point is copied because the state may replace its JSON while the dialog is open, leaving
  // the pointer dangling. The row pointer below is used only before the wait.
  const Json point = *selected;
  const Json *row = m_state.node(point);
  const QString output = row ? smartTextOr(*row, "name", smartTextOr(point, "node_id")) : smartTextOr(point, "node_id");
  // A relay switches real equipment: the user confirms the point, its output and the state first.
  QPointer<ScenePointPanel> self(this);
  kit::ConfirmDialogOptions options;
  options.title = on ? QStringLiteral("接通输出？") : QStringLiteral("断开输出？");
  options.message = QStringLiteral("点位：") + shell::WorkspaceDisplayLabels::name(this, m_state.pointLabel(point)) +
                    QStringLiteral("\n输出：") + output + QStringLiteral("\n目标状态：") +
                    (on ? QStringLiteral("接通") : QStringLiteral("断开"));
  options.confirmLabel = on ? QStringLiteral("接通") : QStringLiteral("断开");
  options.objectName = QStringLiteral("scene-output-confirm");
  // Raising the flag before present() disables the commands for the length of the dialog and lets
  // present() remember which one had the keyboard.
  m_asking = true;
  present();
  const bool confirmed = co_await kit::showConfirmDialog(window(), options);
  // The panel may be gone once the dialog closes, so self is tested before any member is touched.
  if (!self) co_return;
  // This runs on cancel as well; otherwise the commands would stay disabled.
  m_asking = false;
  present();
  // The command goes to the copied point that the dialog named, even if the selection has moved
  // on, but only while the state still reports itself current.
  if (!confirmed || !m_state.isCurrent()) co_return;
  co_await m_state.command(point, Json(on));
}

// Follows the same order as askSwitch(), but first needs a live row that parses into a node, since
// the dialog is built from one.
QCoro::Task<> ScenePointPanel::askValue() {
  const Json *selected = m_state.selectedPoint();
  if (!selected || !m_state.controllable(*selected) || m_asking) co_return;
  const Json point = *selected;
  const Json *row = m_state.node(point);
  if (!row) co_return;
  // The value dialog is itself the confirmation.
  std::optional<SmartNode> read;
  try {
    read = SmartNode::fromJson(*row, smartTextOr(point, "device_id"));
  } catch (const std::exception &) {
    read.reset();  // a malformed row offers no value to set
  }
  if (!read) co_return;
  SmartNode node = *read;
  // The copy is marked as an analog output whatever kind the row carried.
  node.kind = QStringLiteral("ao");
  QPointer<ScenePointPanel> self(this);
  m_asking = true;
  present();
  const std::optional<qint64> value = co_await askSceneAnalogValue(window(), node);
  if (!self) co_return;
  m_asking = false;
  present();
  // The test is for presence, not for the number: an entered 0 is sent, while an empty result
  // sends nothing.
  if (!value || !m_state.isCurrent()) co_return;
  co_await m_state.command(point, Json(*value));
}

// The 1 px pen is centred on its path, so a half-pixel inset keeps the whole border inside the
// widget: at width 300 it runs along 0.5 and 299.5.
void ScenePointPanel::paintEvent(QPaintEvent *) {
  const kit::ColorScheme &c = kit::Theme::current().colors();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(c.outline, 1));
  p.setBrush(c.surface);
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

// Takes the first usable command, and the close button if there is none, so the keyboard gets a
// target even for an area or a disabled point. Visibility is tested relative to the panel, which
// works even while its window is not yet on screen.
void ScenePointPanel::focusFirst() {
  for (QWidget *button : {static_cast<QWidget *>(m_on), static_cast<QWidget *>(m_set)}) {
    if (button->isVisibleTo(this) && button->isEnabled()) {
      button->setFocus(Qt::TabFocusReason);
      return;
    }
  }
  m_close->setFocus(Qt::TabFocusReason);
}

void ScenePointPanel::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Escape) {
    m_state.clearSelection();
    // The close button does not emit this signal, so a receiver can tell a close by Escape from
    // one by click.
    Q_EMIT closedByKeyboard();
    return;
  }
  // Enter presses the focused button, as Space does.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // The focused widget must be an enabled button inside the panel; otherwise the key goes on to
    // the base class.
    auto *button = qobject_cast<QAbstractButton *>(focusWidget());
    if (button && isAncestorOf(button) && button->isEnabled()) {
      button->click();
      return;
    }
  }
  QFrame::keyPressEvent(event);
}

}  // namespace veltro::devices
