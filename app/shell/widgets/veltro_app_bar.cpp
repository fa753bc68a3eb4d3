/*
 * Builds the top bar of pages as a row of three areas: leading, title and actions. Setters that
 * affect the leading side store their value and call rebuild, which refills that area with the
 * given widget, a back button or nothing and then adjusts the title's margin. Once shown, the bar
 * looks up its navigator and runs rebuild on each history change, so the back button follows the
 * page's place in the history. Title and actions are swapped directly, and replaced widgets go
 * through deleteLater. The round buttons read the theme's colours each time they paint.
 */
#include "shell/widgets/veltro_app_bar.h"

#include "kit/keyboard.h"
#include "kit/navigator.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVariantAnimation>

#include <cmath>
#include "foundation/text/shared_texts.h"

namespace veltro::shell {

namespace {

QColor tonalBackground() {
  const kit::ColorScheme &c = kit::Theme::current().colors();
  const QColor base = c.surfaceContainerHighest.isValid() ? c.surfaceContainerHighest : c.surface;
  // 0.72 * 255 = 183.6, which rounds to an alpha of 184.
  return kit::withAlpha(base, static_cast<int>(std::lround(0.72 * 255)));
}

// An empty box standing in for an action (a plain QWidget with nothing in it).
bool isPlaceholder(const QWidget *widget) {
  // The meta-object has to be exactly QWidget's, so a childless subclass is kept only if it
  // declares Q_OBJECT. Null counts as a placeholder too.
  return !widget || (widget->metaObject() == &QWidget::staticMetaObject && widget->children().isEmpty());
}

}  // namespace

// ---- AppBarActionButton ----

AppBarActionButton::AppBarActionButton(ShellIcon icon, const QString &tooltip, std::function<void()> onPressed,
                                       QWidget *parent)
    : QAbstractButton(parent), m_icon(icon), m_onPressed(std::move(onPressed)) {
  setFixedSize(kit::tokens::kIconButtonSize, kit::tokens::kIconButtonSize);
  setToolTip(tooltip);
  setAccessibleName(tooltip);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
  connect(this, &QAbstractButton::clicked, this, [this] {
    // The busy check is needed here as well: a busy button stays enabled and ignores only the
    // mouse, so a key press can still emit clicked.
    if (!m_busy && m_onPressed) m_onPressed();
  });
  refreshEnabled();
}

// Setting the same state again does nothing, so a second spinner is not started over a running
// one.
void AppBarActionButton::setBusy(bool busy) {
  if (m_busy == busy) return;
  m_busy = busy;
  if (busy) {
    auto *spinner = new QVariantAnimation(this);
    spinner->setStartValue(0.0);
    spinner->setEndValue(360.0);
    spinner->setDuration(1000);
    // Loops until stop() is called.
    spinner->setLoopCount(-1);
    connect(spinner, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
      m_spin = value.toReal();
      update();
    });
    m_spinner = spinner;
    // The animation deletes itself once stopped; m_spinner is a QPointer and becomes null with it.
    spinner->start(QAbstractAnimation::DeleteWhenStopped);
  } else if (m_spinner) {
    m_spinner->stop();
  }
  setAccessibleDescription(busy ? kit::texts::processing() : QString());
  refreshEnabled();
  update();
}

// An empty function disables the button, unless it is busy.
void AppBarActionButton::setOnPressed(std::function<void()> onPressed) {
  m_onPressed = std::move(onPressed);
  refreshEnabled();
}

void AppBarActionButton::refreshEnabled() {
  // A busy button stays drawn as enabled but takes no presses.
  setEnabled(static_cast<bool>(m_onPressed) || m_busy);
  setAttribute(Qt::WA_TransparentForMouseEvents, m_busy);
}

void AppBarActionButton::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const kit::ColorScheme &c = kit::Theme::current().colors();
  const bool disabled = !isEnabled();
  QColor background = tonalBackground();
  // Replaces the alpha from tonalBackground instead of multiplying it.
  if (disabled) background.setAlphaF(0.46);
  painter.setPen(Qt::NoPen);
  painter.setBrush(background);
  painter.drawEllipse(QRectF(rect()));
  if (m_hovered && !disabled && !m_busy) {
    painter.setBrush(kit::withAlpha(c.primary, 0x14));
    painter.drawEllipse(QRectF(rect()));
  }
  if (m_busy) {
    // 15 + 18 + 15 = 48 centres the ring in the button; the inset of 1 below keeps the 2 px stroke
    // inside it.
    const QRectF ring(15, 15, 18, 18);
    painter.setPen(QPen(c.primary, 2.0, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // Qt counts angles counter-clockwise, so the minus sign makes the ring turn clockwise. At
    // m_spin 90 the arc starts at -1440, which is six o'clock; its 270 degrees leave a quarter
    // open.
    painter.drawArc(ring.adjusted(1, 1, -1, -1), static_cast<int>(-m_spin * 16), 270 * 16);
    return;
  }
  paintShellIcon(painter, QRectF(14, 14, 20, 20), m_icon, disabled ? c.outline : c.primary);
}

void AppBarActionButton::enterEvent(QEnterEvent *event) {
  m_hovered = true;
  update();
  QAbstractButton::enterEvent(event);
}

void AppBarActionButton::leaveEvent(QEvent *event) {
  m_hovered = false;
  update();
  QAbstractButton::leaveEvent(event);
}

// ---- AppBarBackActionButton ----

AppBarBackActionButton::AppBarBackActionButton(QWidget *parent)
    : AppBarActionButton(ShellIcon::Back, kit::texts::back(), {}, parent) {
  setObjectName(QStringLiteral("app-bar-back"));
  kit::setBackControl(this);
  // The navigator is looked up at each press, not at construction, so the button may be created
  // before it is placed in a page. Without a navigator the press does nothing.
  setOnPressed([this] {
    if (kit::Navigator *navigator = kit::Navigator::of(this)) navigator->back();
  });
}

// ---- AppBarCircle ----

AppBarCircle::AppBarCircle(QWidget *child, QWidget *parent) : QWidget(parent) {
  setFixedSize(kit::tokens::kIconButtonSize, kit::tokens::kIconButtonSize);
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The layout makes the circle the child's parent, and rebuild relies on that to recognise a
  // widget that is already wrapped.
  layout->addWidget(child, 0, Qt::AlignCenter);
}

void AppBarCircle::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(tonalBackground());
  painter.drawEllipse(QRectF(rect()));
}

// ---- VeltroAppBar ----

VeltroAppBar::VeltroAppBar(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("app-bar"));
  setProperty("kitRole", QStringLiteral("app-bar"));
  // Without this attribute a QWidget subclass does not draw a style sheet background.
  setAttribute(Qt::WA_StyledBackground);
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  m_row = new QHBoxLayout(this);
  m_row->setContentsMargins(0, 0, kit::tokens::kSpace8, 0);
  m_row->setSpacing(0);
  m_leadingArea = new QWidget(this);
  m_leadingArea->setObjectName(QStringLiteral("app-bar-leading"));
  m_leadingArea->setFixedWidth(kit::tokens::kVeltroAppBarLeadingAreaWidth);
  auto *leadingLayout = new QHBoxLayout(m_leadingArea);
  leadingLayout->setContentsMargins(kit::tokens::kSpace8, 0, 0, 0);
  leadingLayout->setSpacing(0);
  m_titleHolder = new QWidget(this);
  m_titleHolder->setObjectName(QStringLiteral("app-bar-title-area"));
  auto *titleLayout = new QHBoxLayout(m_titleHolder);
  titleLayout->setContentsMargins(0, 0, 0, 0);
  m_actionArea = new QWidget(this);
  m_actionArea->setObjectName(QStringLiteral("app-bar-actions"));
  auto *actionLayout = new QHBoxLayout(m_actionArea);
  actionLayout->setContentsMargins(0, 0, 0, 0);
  actionLayout->setSpacing(kit::tokens::kSpace8);
  m_row->addWidget(m_leadingArea);
  // The stretch gives the title all the width the other two areas leave.
  m_row->addWidget(m_titleHolder, 1);
  m_row->addWidget(m_actionArea);
  m_actionArea->hide();
  // Comes last because it uses the leading area and the title holder.
  rebuild();
}

QSize VeltroAppBar::sizeHint() const { return QSize(QWidget::sizeHint().width(), kHeight); }

void VeltroAppBar::setTitle(const QString &title) {
  auto *label = new QLabel(title);
  label->setObjectName(QStringLiteral("app-bar-title"));
  QFont font = kit::Theme::current().font(kit::TextRole::TitleLarge);
  font.setPixelSize(20);
  font.setWeight(QFont::DemiBold);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, kit::Theme::current().colors().onSurface);
  label->setPalette(palette);
  label->setMinimumWidth(0);
  // With the width hint ignored, a long title cannot force the bar to be wider than its window.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setTitleWidget(label);
}

// The bar owns the title. The old one is deleted later, not on the spot, so the call may come from
// one of its own signals; null leaves the bar without a title.
void VeltroAppBar::setTitleWidget(QWidget *title) {
  if (m_title) m_title->deleteLater();
  m_title = title;
  if (title) {
    title->setParent(m_titleHolder);
    m_titleHolder->layout()->addWidget(title);
  }
}

// Empty when the title is not a QLabel.
QString VeltroAppBar::titleText() const {
  auto *label = qobject_cast<QLabel *>(m_title.data());
  return label ? label->text() : QString();
}

void VeltroAppBar::setActions(const QList<QWidget *> &actions) {
  QLayout *layout = m_actionArea->layout();
  // takeAt gives up the layout item but not its widget, so the two are released separately. An
  // action on a circle goes with the circle, its parent.
  while (QLayoutItem *item = layout->takeAt(0)) {
    if (QWidget *widget = item->widget()) widget->deleteLater();
    delete item;
  }
  int shown = 0;
  for (QWidget *action : actions) {
    if (isPlaceholder(action)) {
      // The bar owns the dropped boxes as well, so they are deleted here.
      if (action) action->deleteLater();
      continue;
    }
    QWidget *placed = action;
    // An AppBarActionButton already paints its own circle; widgets that are not buttons are placed
    // as they are.
    const bool plainIconButton = qobject_cast<QAbstractButton *>(action) && !qobject_cast<AppBarActionButton *>(action);
    if (plainIconButton) placed = new AppBarCircle(action);
    placed->setParent(m_actionArea);
    layout->addWidget(placed);
    ++shown;
  }
  // A list of nothing but placeholders hides the area just like an empty one.
  m_actionArea->setVisible(shown > 0);
}

void VeltroAppBar::setLeading(QWidget *leading) {
  if (m_leading) m_leading->deleteLater();
  m_leading = leading;
  rebuild();
}

// No value goes back to the automatic choice made in rebuild.
void VeltroAppBar::setShowBackButton(std::optional<bool> show) {
  m_showBackButton = show;
  rebuild();
}

void VeltroAppBar::setAutomaticallyImplyLeading(bool imply) {
  m_implyLeading = imply;
  rebuild();
}

// Before the children go: one of them closing a popup changes the history, and a rebuild then would
// work on a bar half destroyed.
VeltroAppBar::~VeltroAppBar() { disconnect(m_historyConnection); }

void VeltroAppBar::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // The page's place in its navigator is known once it is shown; follow it from then on.
  if (!m_historyConnection) {
    // If no navigator is found, the connection stays empty and the next show tries again; once
    // connected, later shows do not connect a second time.
    if (kit::Navigator *navigator = kit::Navigator::of(this)) {
      m_historyConnection = connect(navigator, &kit::Navigator::historyChanged, this, [this] { rebuild(); });
    }
  }
  // The rebuild in the constructor ran before the page's route could be known, so the implied back
  // button is decided again here.
  rebuild();
}

bool VeltroAppBar::impliesBack() const {
  const kit::Route *route = kit::Route::of(this);
  if (!route || !route->isActive()) return false;
  // The first page of a surface (a detail sheet that fills a small window) steps back out of it.
  const kit::Navigator *navigator = route->navigator();
  // A second or later page implies a back button; a first page does so only when its navigator has
  // a back action.
  return !route->isFirst() || (navigator && navigator->hasBackAction());
}

// Empties the leading layout and fills it again. A widget from setLeading wins over the back
// button, and the back button shows only if it is asked for or implied.
void VeltroAppBar::rebuild() {
  QLayout *layout = m_leadingArea->layout();
  while (QLayoutItem *item = layout->takeAt(0)) delete item;
  QWidget *leading = nullptr;
  if (m_leading) {
    leading = m_leading;
    if (!qobject_cast<AppBarBackActionButton *>(leading)) {
      // A widget wrapped by an earlier rebuild still has its circle as parent. Reusing it keeps
      // circles from nesting one deeper on each rebuild.
      auto *circle = qobject_cast<AppBarCircle *>(leading->parentWidget());
      if (!circle) {
        circle = new AppBarCircle(leading);
      }
      leading = circle;
    }
  } else {
    // An explicit choice beats the automatic one: true shows the button even on a first page,
    // false hides it even on a pushed one.
    const bool showBack = m_showBackButton.value_or(m_implyLeading && impliesBack());
    if (showBack) {
      // Created on first need, then hidden and reused.
      if (!m_implicitBack) m_implicitBack = new AppBarBackActionButton(m_leadingArea);
      leading = m_implicitBack;
    }
  }
  if (m_implicitBack && leading != m_implicitBack) m_implicitBack->hide();
  if (leading) {
    leading->setParent(m_leadingArea);
    layout->addWidget(leading);
    // Needed because setParent hides a widget that changes parent, and the back button may be
    // hidden from an earlier rebuild.
    leading->show();
  }
  m_leadingShown = leading;
  // A hidden area takes no room in the row, so its fixed width is freed for the title.
  m_leadingArea->setVisible(leading != nullptr);
  // The title starts 8 px after the leading area, or 20 px from the edge without one.
  m_titleHolder->layout()->setContentsMargins(leading ? kit::tokens::kSpace8 : kit::tokens::kSpace20, 0, 0, 0);
}

}  // namespace veltro::shell
