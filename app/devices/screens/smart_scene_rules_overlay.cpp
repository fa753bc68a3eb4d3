/*
 * Draws the two overlays that show a scene's linkage rules, plus the glyph they share. Both
 * widgets hold a reference to the same runtime state: present() copies that state into labels and
 * rows, while taps, buttons and Escape call methods of the state instead of changing the widgets
 * themselves. So a closed list or a newly chosen rule shows up at the next present(). The summary
 * keeps two things of its own, whether it is expanded and for which rule, and it sizes itself from
 * its measured content. The state has to outlive both widgets.
 */
#include "devices/screens/smart_scene_rules_overlay.h"

#include "foundation/async/guarded.h"
#include "devices/screens/devices_screens_log.h"
#include "devices/screens/smart_scene_maps_screen.h"
#include "kit/retry_row.h"
#include "kit/focus_ring.h"
#include "kit/tap_frame.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/elided_label.h"
#include "kit/icons.h"
#include "kit/model_row_view.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace veltro::devices {

namespace {

// Rule names and conditions are shown through these labels, so the format is fixed to plain text;
// with Qt's automatic detection a name holding tags would be rendered as markup. Wrapping is on by
// default, and a caller that wants one line turns it off.
QLabel *textLabel(const QString &name, kit::TextRole role, QWidget *parent) {
  auto *label = new QLabel(parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  kit::setTextStyle(label, role);
  return label;
}

// One rule of the browser: the whole row is the tap target, Enter or Space too.
class RuleRow : public kit::TapFrame {
 public:
  // Builds the empty skeleton of a row. The texts, colour and object name arrive with present(),
  // which can run many times on one widget.
  explicit RuleRow(QWidget *parent) : kit::TapFrame(parent) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace8, kit::tokens::kSpace12, kit::tokens::kSpace8);
    row->setSpacing(kit::tokens::kSpace12);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(kit::tokens::kIconSize, kit::tokens::kIconSize);
    row->addWidget(m_icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(kit::tokens::kSpace2);
    m_title = new kit::ElidedLabel(1, this);
    m_title->setTextFormat(Qt::PlainText);
    kit::setTextStyle(m_title, kit::TextRole::TitleSmall);
    m_subtitle = new kit::ElidedLabel(2, this);
    m_subtitle->setTextFormat(Qt::PlainText);
    kit::setTextStyle(m_subtitle, kit::TextRole::BodySmall);
    kit::setTextColor(m_subtitle, QStringLiteral("onSurfaceVariant"));
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
  }
  // The entry's key becomes the object name, and the browser's tap handler reads it back to find
  // the rule, so it has to change together with the texts. The closing update() is needed because
  // m_selected is a plain field that paintEvent reads; setting it schedules no repaint.
  void present(const SceneRuleRowEntry &entry) {
    setObjectName(entry.key);
    m_icon->setPixmap(sceneLinkageIcon(QColor::fromRgba(entry.color), 24).pixmap(24, 24));
    m_title->setFullText(entry.title);
    m_subtitle->setFullText(entry.subtitle);
    m_selected = entry.selected;
    setProperty("selected", entry.selected);
    setAccessibleName(entry.title + QStringLiteral("，") + entry.subtitle);
    update();
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    // The focus shows only after keyboard input, never after a click.
    const bool focusShown = hasFocus() && kit::FocusRing::keyboardInUse();
    // A row that is neither selected nor focused paints nothing, which lets the browser's card
    // show through.
    if (!m_selected && !focusShown) return;
    const kit::ColorScheme &c = kit::Theme::current().colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(focusShown ? QPen(c.primary, 2) : Qt::NoPen);
    p.setBrush(m_selected ? c.secondaryContainer : Qt::transparent);
    // The 2 px pen is centred on the path, so 1 px falls on each side. Insetting the rectangle by
    // 1 keeps the whole ring inside the widget, where it would otherwise be clipped.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
  }
  // The ring depends on hasFocus() and is painted by hand, so gaining and losing the focus each
  // ask for a repaint.
  void focusInEvent(QFocusEvent *event) override {
    QFrame::focusInEvent(event);
    update();
  }
  void focusOutEvent(QFocusEvent *event) override {
    QFrame::focusOutEvent(event);
    update();
  }

 private:
  kit::ElidedLabel *m_title = nullptr;
  kit::ElidedLabel *m_subtitle = nullptr;
  QLabel *m_icon = nullptr;
  bool m_selected = false;
};

// The summary's header: one button that opens and closes its body.
using SummaryTile = kit::TapFrame;

}  // namespace

// Each length is a fraction of the width, so the glyph scales with the icon. At 24 px the pen is 2
// wide, the nodes have a radius of 3.36, and their centres lie at (6, 16.8) and (18, 7.2).
// Vertical offsets use the width too, so the proportions assume a square box.
QIcon sceneLinkageIcon(const QColor &color, int size) {
  return kit::paintedIcon(
      [](QPainter &p, const QRectF &r, const QColor &c) {
        // Two nodes joined by an arrow: a trigger driving an output.
        p.setRenderHint(QPainter::Antialiasing);
        const double w = r.width();
        p.setPen(QPen(c, w / 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        const QPointF a(r.left() + w * 0.25, r.top() + w * 0.7);
        const QPointF b(r.left() + w * 0.75, r.top() + w * 0.3);
        // The first node is drawn while the brush is still empty and stays hollow; the brush set
        // after it fills the second. Swapping these steps would reverse which end of the arrow
        // looks solid.
        p.drawEllipse(a, w * 0.14, w * 0.14);
        p.setBrush(c);
        p.drawEllipse(b, w * 0.14, w * 0.14);
        // The line starts and stops near the rims rather than at the centres. At 24 px it runs
        // from (8.88, 14.4) to (14.64, 10.08), and the two head strokes go 3.6 to the left and 3.6
        // down from that tip.
        const QPointF from = a + QPointF(w * 0.12, -w * 0.1);
        const QPointF to = b - QPointF(w * 0.14, -w * 0.12);
        p.drawLine(from, to);
        p.drawLine(to, to + QPointF(-w * 0.15, 0));
        p.drawLine(to, to + QPointF(0, w * 0.15));
      },
      color, size);
}

// The key function gives a row its identity, so an entry is recognised by its key and not by its
// position or title.
SceneRuleRowModel::SceneRuleRowModel(QObject *parent)
    : kit::KeyedListModel<SceneRuleRowEntry>([](const SceneRuleRowEntry &e) { return e.key; }, parent) {}

QVariant SceneRuleRowModel::data(const QModelIndex &index, int role) const {
  // The check turns away invalid indexes and child indexes, so entry() below is asked for existing
  // rows. Roles other than the two handled here go to the base model.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  if (role == Qt::DisplayRole) return entry(index.row()).title;
  if (role == Qt::AccessibleTextRole) return entry(index.row()).title + QStringLiteral("，") + entry(index.row()).subtitle;
  return KeyedListModel::data(index, role);
}

// ---- the browser ----

SceneRuleBrowser::SceneRuleBrowser(SmartSceneMapRuntimeState &state, QWidget *parent) : QFrame(parent), m_state(state) {
  setObjectName(QStringLiteral("scene-rule-browser"));
  kit::setStyleRole(this, QStringLiteral("layer"));
  m_rows = new SceneRuleRowModel(this);
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace8, kit::tokens::kSpace8, kit::tokens::kSpace12);
  outer->setSpacing(kit::tokens::kSpace4);
  auto *head = new QHBoxLayout;
  m_title = textLabel(QStringLiteral("scene-rule-browser-title"), kit::TextRole::TitleMedium, this);
  m_title->setWordWrap(false);
  head->addWidget(m_title, 1);
  m_close = new QToolButton(this);
  m_close->setObjectName(QStringLiteral("scene-rule-browser-close"));
  m_close->setIcon(kit::lineIcon(kit::Icon::Close, kit::Theme::current().colors().onSurfaceVariant, 20));
  kit::setStyleVariant(m_close, QStringLiteral("icon"));
  m_close->setToolTip(QStringLiteral("关闭联动列表"));
  m_close->setAccessibleName(QStringLiteral("关闭联动列表"));
  // The button asks the state to close. The widget hides when present() next finds the rules
  // closed, so state and screen cannot disagree for long about which of them decided.
  connect(m_close, &QToolButton::clicked, this, [this] { m_state.closeRules(); });
  head->addWidget(m_close);
  outer->addLayout(head);
  m_progress = new QProgressBar(this);
  m_progress->setObjectName(QStringLiteral("scene-rule-browser-loading"));
  // An equal minimum and maximum of 0 makes Qt show a busy bar without a percentage, as the load
  // reports no progress figure.
  m_progress->setRange(0, 0);
  m_progress->setTextVisible(false);
  m_progress->setFixedHeight(kit::tokens::kLinearProgressThinHeight);
  outer->addWidget(m_progress);

  auto *scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("scene-rule-browser-scroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Viewport and body leave their background unfilled, otherwise they would cover the rounded card
  // that paintEvent draws beneath them.
  scroll->viewport()->setAutoFillBackground(false);
  auto *body = new QWidget(scroll);
  body->setAutoFillBackground(false);
  auto *column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, kit::tokens::kSpace8, 0);
  column->setSpacing(kit::tokens::kSpace4);
  m_errorRow = new kit::RetryRow(QStringLiteral("scene-rule-browser-error-row"), body);
  m_errorRow->setTextObjectName(QStringLiteral("scene-rule-browser-error"));
  m_retry = m_errorRow->retryButton();
  m_retry->setObjectName(QStringLiteral("scene-rule-browser-retry"));
  // A retry keeps the opening's point filter.
  connect(m_errorRow, &kit::RetryRow::retryRequested, this,
          [this] { async::runDetached(lcDevicesScreens, m_state.openRules(m_state.rulePointId())); });
  column->addWidget(m_errorRow);
  m_empty = textLabel(QStringLiteral("scene-rule-browser-empty"), kit::TextRole::BodyMedium, body);
  m_empty->setText(QStringLiteral("暂无相关联动"));
  column->addWidget(m_empty);
  m_list = new kit::ModelRowView(m_rows, body);
  m_list->setObjectName(QStringLiteral("scene-rule-list"));
  m_list->setSpacing(kit::tokens::kSpace2);
  // The factory makes an empty row and the updater below fills it. The tap handler looks the rule
  // up by the row's current object name at the moment of the tap; a captured index would go stale
  // once entries are inserted, removed or reordered. A key that is gone gives a negative index and
  // the tap is ignored.
  m_list->setRowFactory([this](const QModelIndex &, QWidget *rowParent) -> QWidget * {
    auto *row = new RuleRow(rowParent);
    row->onTap = [this, row] {
      const int index = m_rows->rowOf(row->objectName());
      if (index >= 0) m_state.chooseRule(m_rows->entry(index).ruleId);
    };
    return row;
  });
  m_list->setRowUpdater([this](QWidget *row, const QModelIndex &index) {
    // The cast relies on the factory above creating nothing but RuleRow widgets; a second row type
    // there would need a check here.
    static_cast<RuleRow *>(row)->present(m_rows->entry(index.row()));
  });
  column->addWidget(m_list);
  column->addStretch(1);
  scroll->setWidget(body);
  outer->addWidget(scroll, 1);
  setVisible(false);
}

void SceneRuleBrowser::present() {
  const SmartSceneMapRuntimeState &s = m_state;
  setVisible(s.rulesOpen());
  // While closed, the rows and texts keep their last content; they are refreshed at the next
  // present() with the rules open.
  if (!s.rulesOpen()) return;
  m_title->setText(s.rulePointId() ? QStringLiteral("点位相关联动") : QStringLiteral("场景联动"));
  m_progress->setVisible(s.rulesLoading());
  m_errorRow->showError(s.ruleError().value_or(QString()));
  QList<SceneRuleRowEntry> entries;
  // With an error the entries stay empty, so setEntries() below removes the old rows and the error
  // is not shown beside an outdated list.
  if (!s.ruleError()) {
    for (const SceneRuleProjection &p : s.listedRules()) {
      SceneRuleRowEntry e;
      e.key = QStringLiteral("scene-rule-") + p.rule.ruleId;
      e.ruleId = p.rule.ruleId;
      e.title = p.rule.name;
      e.subtitle = p.status + QStringLiteral(" · %1个执行点").arg(p.targets.size());
      // The last part is added only for a rule with unmapped points. With two targets and one
      // unmapped point the tail reads "2个执行点 · 1个点位不在本图"; with none unmapped it ends after the
      // targets.
      if (const qsizetype off = p.unmapped().size(); off > 0) e.subtitle += QStringLiteral(" · %1个点位不在本图").arg(off);
      e.color = p.color;
      e.selected = s.selectedRuleId() == p.rule.ruleId;
      entries.append(e);
    }
  }
  m_rows->setEntries(entries);
  m_list->setVisible(!entries.isEmpty());
  // An empty list means "no rules" only once loading has ended without an error. In the other two
  // cases the progress bar or the error row explains the gap.
  m_empty->setVisible(!s.rulesLoading() && !s.ruleError() && entries.isEmpty());
}

void SceneRuleBrowser::focusFirst() {
  // isVisibleTo(this) asks whether the child would show if the browser did, so the choice is also
  // right while a parent is still hidden. The close button is the last resort because present()
  // does not hide it.
  if (m_list->isVisibleTo(this) && m_list->rowCount() > 0) {
    m_list->rowWidget(0)->setFocus(Qt::TabFocusReason);
  } else if (m_retry->isVisibleTo(this)) {
    m_retry->setFocus(Qt::TabFocusReason);
  } else {
    m_close->setFocus(Qt::TabFocusReason);
  }
}

void SceneRuleBrowser::keyPressEvent(QKeyEvent *event) {
  // Returning without the base call leaves the event accepted, so Escape closes the list here and
  // does not travel on to the page. Other keys do go to the base class.
  if (event->key() == Qt::Key_Escape) {
    m_state.closeRules();
    return;
  }
  QFrame::keyPressEvent(event);
}

void SceneRuleBrowser::paintEvent(QPaintEvent *) {
  // A raised surface: a soft shadow under a rounded card.
  const kit::ColorScheme &c = kit::Theme::current().colors();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor shade = c.shadow.isValid() ? c.shadow : QColor(Qt::black);
  // Four translucent layers build the shadow, from the largest to the smallest. At i = 4 the
  // rectangle is full width with radius 20, at i = 1 it is inset by 3 with radius 17, and each is
  // shifted 1 px down. Where all four overlap the shade adds up to about 13 percent.
  for (int i = 4; i >= 1; --i) {
    shade.setAlphaF(0.035);
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.drawRoundedRect(QRectF(rect()).adjusted(4 - i, 4 - i + 1, i - 4, i - 4 + 1), 16 + i, 16 + i);
  }
  p.setBrush(c.surfaceContainerLow.isValid() ? c.surfaceContainerLow : c.surface);
  p.setPen(QPen(c.outlineVariant, 1));
  // A 1 px pen centred on a half pixel covers exactly one pixel row, which keeps the outline sharp
  // under antialiasing. The inset also leaves the outer 3 px for the shadow.
  p.drawRoundedRect(QRectF(rect()).adjusted(3.5, 3.5, -3.5, -3.5), 16, 16);
}

// ---- the summary card ----

SceneRuleSummary::SceneRuleSummary(SmartSceneMapRuntimeState &state, QWidget *parent) : QFrame(parent), m_state(state) {
  setObjectName(QStringLiteral("scene-rule-summary"));
  kit::setStyleRole(this, QStringLiteral("layer"));
  setMaximumHeight(kMaxHeight);
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  m_scroll = new QScrollArea(this);
  m_scroll->setObjectName(QStringLiteral("scene-rule-summary-scroll"));
  m_scroll->setWidgetResizable(true);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_scroll->viewport()->setAutoFillBackground(false);
  auto *content = new QWidget(m_scroll);
  content->setAutoFillBackground(false);
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace4, kit::tokens::kSpace12, kit::tokens::kSpace8);
  column->setSpacing(kit::tokens::kSpace4);
  auto *tile = new SummaryTile(content);
  m_tile = tile;
  // present() does the rest of the toggle: chevron, body visibility and new height. It keeps the
  // flipped flag because the rule id still equals m_shownRule.
  tile->onTap = [this] {
    m_expanded = !m_expanded;
    present();
  };
  auto *tileRow = new QHBoxLayout(tile);
  tileRow->setContentsMargins(kit::tokens::kSpace4, kit::tokens::kSpace6, kit::tokens::kSpace4, kit::tokens::kSpace6);
  auto *texts = new QVBoxLayout;
  texts->setSpacing(kit::tokens::kSpace2);
  m_title = new kit::ElidedLabel(1, tile);
  m_title->setObjectName(QStringLiteral("scene-rule-summary-title"));
  m_title->setTextFormat(Qt::PlainText);
  kit::setTextStyle(m_title, kit::TextRole::TitleSmall);
  m_subtitle = textLabel(QStringLiteral("scene-rule-summary-status"), kit::TextRole::BodySmall, tile);
  texts->addWidget(m_title);
  texts->addWidget(m_subtitle);
  tileRow->addLayout(texts, 1);
  m_chevron = new QLabel(tile);
  tileRow->addWidget(m_chevron);
  column->addWidget(tile);
  m_body = new QWidget(content);
  auto *body = new QVBoxLayout(m_body);
  body->setContentsMargins(kit::tokens::kSpace4, 0, kit::tokens::kSpace4, 0);
  body->setSpacing(kit::tokens::kSpace4);
  m_condition = textLabel(QStringLiteral("scene-rule-summary-condition"), kit::TextRole::BodyMedium, m_body);
  m_endpoints = textLabel(QStringLiteral("scene-rule-summary-endpoints"), kit::TextRole::BodyMedium, m_body);
  body->addWidget(m_condition);
  body->addWidget(m_endpoints);
  m_clear = new kit::Button(QStringLiteral("清除高亮"), kit::ButtonVariant::Text, m_body);
  m_clear->setObjectName(QStringLiteral("scene-rule-clear"));
  connect(m_clear, &QPushButton::clicked, this, [this] { m_state.clearRule(); });
  body->addWidget(m_clear, 0, Qt::AlignLeft);
  column->addWidget(m_body);
  m_scroll->setWidget(content);
  // Layout requests of the rows are delivered to the content widget, not to this card, so a filter
  // is needed to hear of them.
  content->installEventFilter(this);
  outer->addWidget(m_scroll);
  setVisible(false);
}

void SceneRuleSummary::present() {
  const std::optional<SceneRuleProjection> projection = m_state.projection();
  setVisible(projection.has_value());
  if (!projection) {
    // Forgetting the rule here means that clearing the highlight and then choosing the same rule
    // again also starts collapsed.
    m_shownRule.clear();
    m_expanded = false;
    return;
  }
  // Another rule starts collapsed.
  if (projection->rule.ruleId != m_shownRule) m_expanded = false;
  m_shownRule = projection->rule.ruleId;
  // The tile's object name carries the rule id and so changes with the projected rule.
  m_tile->setObjectName(QStringLiteral("scene-rule-summary-") + projection->rule.ruleId);
  m_tile->setAccessibleName(projection->rule.name);
  m_title->setFullText(projection->rule.name);
  m_subtitle->setText(projection->status + QStringLiteral(" · 橙色触发 → 青色执行"));
  // QColor::name() gives "#rrggbb" and drops the alpha, so the status text is opaque even if the
  // rule's colour is not.
  m_subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(projection->color).name()));
  const QColor muted = kit::Theme::current().colors().onSurfaceVariant;
  m_chevron->setPixmap(kit::lineIcon(m_expanded ? kit::Icon::ExpandLess : kit::Icon::ExpandMore, muted, 20).pixmap(20, 20));
  m_body->setVisible(m_expanded);
  const QString condition = projection->rule.summary.trimmed();
  // A rule whose summary is blank after trimming hides the label, which also removes its row
  // spacing from the measured height.
  m_condition->setVisible(!condition.isEmpty());
  m_condition->setText(condition);
  QStringList lines;
  for (const SceneRuleEndpoint &e : projection->endpoints()) {
    // Any role other than "source" is worded as an output. An output labelled 风机 without point ids
    // becomes "执行 · 风机（不在本图）".
    QString line = (e.role == u"source" ? QStringLiteral("触发 · ") : QStringLiteral("执行 · ")) + e.label;
    if (e.pointIds.isEmpty()) line += QStringLiteral("（不在本图）");
    lines << line;
  }
  m_endpoints->setText(lines.join(u'\n'));
  // This has to come last, since it measures the texts and visibilities set above.
  fitHeight();
}

void SceneRuleSummary::fitHeight() {
  // Content up to the cap shows whole; beyond it the card scrolls inside. The rows just shown or
  // changed drop their cached sizes first, or the measure is the collapsed one.
  QWidget *content = m_scroll->widget();
  m_tile->updateGeometry();
  m_body->updateGeometry();
  // Before the first layout the width can be 0, and the measure needs a positive one. The card's
  // own width serves for the content because the outer layout has no margins and the scroll area
  // no frame.
  const int w = std::max(1, width());
  const int needed = content->hasHeightForWidth() ? content->heightForWidth(w) : content->sizeHint().height();
  setFixedHeight(std::min(kMaxHeight, needed + kit::tokens::kSmartSceneRulesOverlayHeightExtra));
}

bool SceneRuleSummary::eventFilter(QObject *watched, QEvent *event) {
  // A later layout pass of the content (a wrapped line re-measured) fits the card again.
  if (watched == m_scroll->widget() && event->type() == QEvent::LayoutRequest && isVisible()) fitHeight();
  return QFrame::eventFilter(watched, event);
}

void SceneRuleSummary::resizeEvent(QResizeEvent *event) {
  QFrame::resizeEvent(event);
  // A new width wraps the labels differently and so changes the height needed. A hidden card skips
  // this, as present() measures it when it is shown.
  if (isVisible()) fitHeight();
}

void SceneRuleSummary::paintEvent(QPaintEvent *) {
  const kit::ColorScheme &c = kit::Theme::current().colors();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(c.surfaceContainerLow.isValid() ? c.surfaceContainerLow : c.surface);
  p.drawRoundedRect(QRectF(rect()), 12, 12);
}

}  // namespace veltro::devices
