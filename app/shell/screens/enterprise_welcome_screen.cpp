/*
 * Builds the whole page once in the constructor; later changes only restyle or move the existing
 * widgets. Width arrives through resizeEvent and showEvent into applyWidth, which switches between
 * a stacked and a side-by-side layout when the limit is crossed. The restoring flag goes through
 * refreshButton, which sets the button's look and its enabled state together. The guide's entrance
 * runs from showEvent through setProgress and placeGuide to the slide holder, which moves the
 * guide without disturbing the layout around it. Callers hand in the sign-in and retry actions,
 * and either may be empty.
 */
#include "shell/screens/enterprise_welcome_screen.h"

#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/message_band.h"
#include "kit/retry_row.h"
#include "kit/tokens.h"
#include "shell/widgets/shell_icons.h"
#include "kit/veltro_logo.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace veltro::shell {

namespace {

// The page derives its own colour scheme from this seed instead of taking the colours of the
// current theme.
constexpr QRgb kPageSeed = 0xFF007C75;
constexpr int kEntranceMs = 600;
// The guide's starting offset as a share of its height: a guide 200 high starts 200 * 0.025 = 5
// lower.
constexpr double kSlideShare = 0.025;

// Keeps the theme's font family and replaces only size and weight; the size is in pixels, to match
// the pixel measures of the painting code.
QFont pageFont(int pixelSize, QFont::Weight weight) {
  QFont font = kit::Theme::current().defaultFont();
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  return font;
}

// The colour goes into the palette's WindowText role, which QLabel uses for its text. The parent
// owns the label.
QLabel *textLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent) {
  auto *label = new QLabel(text, parent);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  return label;
}

// The edition badge: a pill in the secondary container colour.
class Badge : public QLabel {
 public:
  Badge(const QString &text, const kit::ColorScheme &colors, QWidget *parent) : QLabel(text, parent), m_fill(colors.secondaryContainer) {
    setObjectName(QStringLiteral("enterprise-welcome-edition"));
    setFont(pageFont(13, QFont::DemiBold));
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, colors.onSecondaryContainer);
    setPalette(palette);
    setContentsMargins(kit::tokens::kSpace12, kit::tokens::kEnterpriseWelcomeMarginV, kit::tokens::kSpace12,
                       kit::tokens::kEnterpriseWelcomeMarginV);
    // Holds the pill at its size hint, so the free width of the top row goes to the stretch beside
    // it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }

 protected:
  // The pill goes first and the base class then draws the text over it. The painter is ended
  // before that call because QLabel opens its own painter on the same widget.
  void paintEvent(QPaintEvent *event) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Qt limits a corner radius to half the side, so on a badge 30 high the vertical radius
    // becomes 15.
    path.addRoundedRect(QRectF(rect()), 20, 20);
    painter.fillPath(path, m_fill);
    painter.end();
    QLabel::paintEvent(event);
  }

 private:
  QColor m_fill;
};

// The filled sign-in button of the page's own colours.
class LoginButton : public QPushButton {
 public:
  // Paints itself completely, so the disabled, pressed and hover looks all come from the page's
  // scheme and not from the widget style.
  LoginButton(const kit::ColorScheme &colors, QWidget *parent) : QPushButton(parent), m_colors(colors) {
    setObjectName(QStringLiteral("enterprise-welcome-login"));
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(kit::tokens::kEnterpriseWelcomeLoginButtonMinHeight);
    setFont(pageFont(16, QFont::DemiBold));
    // Has Qt repaint the button when the pointer enters or leaves; the hover fill in paintEvent
    // relies on that.
    setAttribute(Qt::WA_Hover);
  }
  // Icon, label and accessible name change together. The size hint depends on the label's width,
  // so the layout is told as well.
  void setLook(ShellIcon icon, const QString &label) {
    m_icon = icon;
    setText(label);
    setAccessibleName(label);
    updateGeometry();
    update();
  }
  [[nodiscard]] QSize sizeHint() const override {
    // Margin, icon, gap, text, margin: a text 100 wide asks for 24 + 20 + 8 + 100 + 24 = 176. A
    // font 22 high gives 58, and one of 20 or less gives 56. These numbers must agree with those
    // in paintEvent.
    return QSize(24 + 20 + 8 + fontMetrics().horizontalAdvance(text()) + 24, std::max(56, fontMetrics().height() + 36));
  }
  [[nodiscard]] QSize minimumSizeHint() const override { return QSize(0, 56); }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kit::tokens::kRadiusFilledButton, kit::tokens::kRadiusFilledButton);
    QColor fill = m_colors.primary;
    QColor ink = m_colors.onPrimary;
    // Disabled wins over the other states, and pressed is tested before hover because a pressed
    // button normally has the pointer over it too.
    if (!isEnabled()) {
      fill = kit::withAlpha(m_colors.onSurface, 0x1F);
      ink = kit::withAlpha(m_colors.onSurface, kit::tokens::kDisabledAlpha);
    } else if (isDown()) {
      fill = kit::blend(fill, ink, kit::tokens::kPressedAlpha);
    } else if (underMouse()) {
      fill = kit::blend(fill, ink, kit::tokens::kHoverAlpha);
    }
    painter.fillPath(path, fill);
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const int total = 20 + 8 + textWidth;
    // Centres icon and text as one group, but never starts left of the 24 margin. With width 300
    // and text 100 the group is 128 wide and starts at 86; with width 140 it would start at 6, so
    // 24 is used.
    const int left = std::max(24, (width() - total) / 2);
    paintShellIcon(painter, QRectF(left, (height() - 20) / 2.0, 20, 20), m_icon, ink);
    painter.setPen(ink);
    painter.setFont(font());
    // The text starts 28 (icon and gap) after the group's left edge and keeps 24 free on the
    // right. In the 140 wide case 64 remain, so a text of 100 is elided.
    painter.drawText(QRect(left + 28, 0, width() - left - 28 - 24, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(text(), Qt::ElideRight, width() - left - 28 - 24));
  }

 private:
  kit::ColorScheme m_colors;
  ShellIcon m_icon = ShellIcon::Forward;
};

// One guide step: an icon in a primary-container circle of radius 28 and its label below.
class GuideStep : public QWidget {
 public:
  GuideStep(ShellIcon icon, const QString &label, const kit::ColorScheme &colors, QWidget *parent)
      : QWidget(parent), m_icon(icon), m_colors(colors) {
    setObjectName(QStringLiteral("enterprise-welcome-step"));
    setAccessibleName(label);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::tokens::kSpace14);
    // Reserves the height of the circle, which paintEvent draws directly and the layout knows
    // nothing about. Both must stay 56.
    column->addSpacing(56);
    auto *text = textLabel(label, pageFont(15, QFont::DemiBold), colors.onSurface, this);
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    text->setWordWrap(true);
    column->addWidget(text);
    // With the width hint ignored and the same stretch for each step in the row, the steps get
    // equal widths however long their labels are; long labels wrap.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centred across the width at the very top: a step 120 wide has its circle from 32 to 88 and
    // its icon from 47 to 73.
    const QRectF circle(width() / 2.0 - 28, 0, 56, 56);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_colors.primaryContainer);
    painter.drawEllipse(circle);
    paintShellIcon(painter, QRectF(circle.center().x() - 13, circle.center().y() - 13, 26, 26), m_icon,
                   m_colors.onPrimaryContainer);
  }

 private:
  ShellIcon m_icon;
  kit::ColorScheme m_colors;
};

// Holds the guide and slides it down by a share of its own height (0 in place).
class SlideHolder : public QWidget {
 public:
  explicit SlideHolder(QWidget *parent) : QWidget(parent) {}
  // Takes the child over as parent but adds no layout, because a layout would set the child's
  // geometry itself and undo the slide.
  void setChild(QWidget *child) {
    m_child = child;
    child->setParent(this);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  // Moves only the child. The holder keeps its size, so an animation step causes no new layout of
  // the page.
  void setSlide(qreal share) {
    m_share = share;
    place();
  }
  [[nodiscard]] QSize sizeHint() const override { return m_child ? m_child->sizeHint() : QSize(); }
  [[nodiscard]] QSize minimumSizeHint() const override { return m_child ? QSize(0, m_child->minimumSizeHint().height()) : QSize(); }
  // Size questions are answered by the child, so the page layout gives the holder the height that
  // the wrapped labels need at a given width.
  [[nodiscard]] bool hasHeightForWidth() const override { return m_child && m_child->hasHeightForWidth(); }
  [[nodiscard]] int heightForWidth(int width) const override { return m_child ? m_child->heightForWidth(width) : 0; }

 protected:
  void resizeEvent(QResizeEvent *event) override {
    QWidget::resizeEvent(event);
    // Without a layout nothing else adapts the child to the new size; the current slide is kept.
    place();
  }

 private:
  void place() {
    if (!m_child) return;
    // The slide is a share of the natural height at the present width, not of the holder's height,
    // which may be larger.
    const int h = m_child->hasHeightForWidth() ? m_child->heightForWidth(width()) : m_child->sizeHint().height();
    // Adding 0.5 before the cast rounds to the nearest pixel, which holds for shares of zero or
    // more. The child is at least as tall as the holder; while it is slid down, the holder clips
    // what hangs over its lower edge.
    m_child->setGeometry(0, static_cast<int>(m_share * h + 0.5), width(), std::max(h, height()));
  }

  QWidget *m_child = nullptr;
  qreal m_share = 0;
};

// The order matters: the constructor pairs each icon by index with the label at the same place in
// welcomeTextsFor.
QList<ShellIcon> guideIconsFor(AppEdition edition) {
  switch (edition) {
    case AppEdition::enterprise: return {ShellIcon::FolderOpen, ShellIcon::Group, ShellIcon::FactCheck};
    case AppEdition::government: return {ShellIcon::NoteEdit, ShellIcon::TopicFolder, ShellIcon::Article};
    case AppEdition::management: return {ShellIcon::Business, ShellIcon::AccountTree, ShellIcon::SupportAgent};
  }
  // Reached only by a value outside the cases above, which then gets the enterprise icons.
  return {ShellIcon::FolderOpen, ShellIcon::Group, ShellIcon::FactCheck};
}

}  // namespace

// Each edition supplies exactly three guide labels, in the order of its icons in guideIconsFor.
WelcomeTexts welcomeTextsFor(AppEdition edition) {
  switch (edition) {
    case AppEdition::enterprise:
      return {QStringLiteral("企业版"), QStringLiteral("企业环保工作台"), QStringLiteral("登录企业工作台"),
              {QStringLiteral("资料归档"), QStringLiteral("岗位协作"), QStringLiteral("迎检核查")}};
    case AppEdition::government:
      return {QStringLiteral("政务版"), QStringLiteral("政务工作台"), QStringLiteral("登录政务工作台"),
              {QStringLiteral("现场记录"), QStringLiteral("专项研究"), QStringLiteral("工作成果")}};
    case AppEdition::management:
      return {QStringLiteral("管理版"), QStringLiteral("内部管理工作台"), QStringLiteral("登录管理工作台"),
              {QStringLiteral("企业管理"), QStringLiteral("人员协作"), QStringLiteral("服务支持")}};
  }
  // A value outside the cases falls back to the enterprise texts; the call lands in the first
  // case, so it recurses only once.
  return welcomeTextsFor(AppEdition::enterprise);
}

EnterpriseWelcomeScreen::EnterpriseWelcomeScreen(std::function<void()> onLogin, bool restoring, AppEdition edition,
                                                 QWidget *parent)
    : QWidget(parent),
      m_onLogin(std::move(onLogin)),
      m_restoring(restoring),
      m_edition(edition),
      m_texts(welcomeTextsFor(edition)),
      m_colors(kit::ColorScheme::fromSeed(QColor::fromRgba(kPageSeed))) {
  setObjectName(QStringLiteral("enterprise-welcome"));
  auto *pageLayout = new QVBoxLayout(this);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  m_scroll = new QScrollArea(this);
  m_scroll->setObjectName(QStringLiteral("enterprise-welcome-scroll"));
  m_scroll->setFrameShape(QFrame::NoFrame);
  // The content follows the viewport's width and may grow taller than it, so a low window scrolls
  // vertically.
  m_scroll->setWidgetResizable(true);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_scroll->viewport()->setAutoFillBackground(false);
  pageLayout->addWidget(m_scroll);

  m_content = new QWidget;
  m_content->setAutoFillBackground(false);
  auto *centering = new QHBoxLayout(m_content);
  centering->setContentsMargins(0, 0, 0, 0);
  auto *column = new QWidget(m_content);
  column->setObjectName(QStringLiteral("enterprise-welcome-content"));
  column->setMaximumWidth(kMaxContentWidth);
  // The column takes the full width up to its maximum, and the two stretches share the rest: in a
  // content 1600 wide the column gets 1200, with 200 on each side.
  centering->addStretch(0);
  centering->addWidget(column, 1);
  centering->addStretch(0);
  m_outer = new QVBoxLayout(column);
  m_outer->setSpacing(0);

  // Top row: logo, free space, edition badge.
  auto *top = new QHBoxLayout;
  top->setSpacing(0);
  m_logo = new kit::VeltroLogo(80, column);
  top->addWidget(m_logo, 0, Qt::AlignVCenter);
  top->addStretch(1);
  top->addWidget(new Badge(m_texts.editionLabel, m_colors, column), 0, Qt::AlignVCenter);
  m_outer->addLayout(top);
  // Must stay the second item of m_outer, since applyWidth finds this gap as itemAt(1).
  m_outer->addSpacing(32);  // set by width

  // Introduction.
  m_intro = new QWidget(column);
  m_intro->setObjectName(QStringLiteral("enterprise-welcome-intro"));
  auto *intro = new QVBoxLayout(m_intro);
  intro->setContentsMargins(0, 0, 0, 0);
  intro->setSpacing(0);
  auto *brand = textLabel(QStringLiteral("澄溪环保AI"), pageFont(18, QFont::DemiBold), m_colors.primary, m_intro);
  brand->setObjectName(QStringLiteral("enterprise-welcome-brand"));
  intro->addWidget(brand);
  intro->addSpacing(16);
  // Created empty: applyWidth supplies the text together with the size that fits the width.
  m_title = textLabel(QString(), pageFont(32, QFont::Bold), m_colors.onSurface, m_intro);
  m_title->setObjectName(QStringLiteral("enterprise-welcome-title"));
  m_title->setWordWrap(true);
  // The visible text will contain markup, so assistive tools are given the plain title.
  m_title->setAccessibleName(m_texts.workspaceTitle);
  intro->addWidget(m_title);
  intro->addSpacing(32);
  auto *login = new LoginButton(m_colors, m_intro);
  m_login = login;
  connect(m_login, &QPushButton::clicked, this, [this] {
    // Checks the restoring flag as well as relying on the disabled button, and accepts an empty
    // action.
    if (!m_restoring && m_onLogin) m_onLogin();
  });
  intro->addWidget(m_login, 0, Qt::AlignLeft);
  // The saved sign-in could not be checked: it is kept, and "重试" checks it again.
  m_noticeRow = new QWidget(m_intro);
  m_noticeRow->setObjectName(QStringLiteral("enterprise-welcome-notice-row"));
  auto *noticeLayout = new QVBoxLayout(m_noticeRow);
  noticeLayout->setContentsMargins(0, kit::tokens::kSpace16, 0, 0);
  m_notice = new kit::RetryRow(QStringLiteral("enterprise-welcome-notice"), m_noticeRow, kit::Icon::CloudOff);
  m_notice->retryButton()->setObjectName(QStringLiteral("enterprise-welcome-retry"));
  connect(m_notice, &kit::RetryRow::retryRequested, this, [this] {
    // Reads the action at the time of the click, so setNotice can replace it without connecting
    // again.
    if (m_onRetry) m_onRetry();
  });
  m_notice->show();  // the row around it shows and hides
  noticeLayout->addWidget(m_notice);
  m_noticeRow->hide();
  intro->addWidget(m_noticeRow);
  // Keeps the introduction at the top when the guide beside it is taller.
  intro->addStretch(1);

  // Guide, under its slide.
  auto *holder = new SlideHolder(column);
  m_guideHolder = holder;
  m_guideHolder->setObjectName(QStringLiteral("enterprise-welcome-guide-holder"));
  m_guide = new QWidget(m_guideHolder);
  m_guide->setObjectName(QStringLiteral("enterprise-welcome-guide"));
  auto *steps = new QHBoxLayout(m_guide);
  steps->setContentsMargins(0, 0, 0, 0);
  steps->setSpacing(kit::tokens::kSpace12);
  const QList<ShellIcon> icons = guideIconsFor(edition);
  // value(i) gives a default instead of failing if a list is shorter than three.
  for (int i = 0; i < 3; ++i) steps->addWidget(new GuideStep(icons.value(i), m_texts.guideLabels.value(i), m_colors, m_guide), 1);
  holder->setChild(m_guide);

  // A plain box layout, because its direction can be switched in place. The introduction must be
  // item 0 and the guide item 1, as applyWidth sets their stretches by index.
  m_main = new QBoxLayout(QBoxLayout::TopToBottom);
  m_main->setSpacing(kit::tokens::kSpace36);
  m_main->addWidget(m_intro);
  m_main->addWidget(m_guideHolder);
  m_outer->addLayout(m_main);
  m_outer->addSpacing(24);
  m_outer->addStretch(1);
  m_scroll->setWidget(m_content);

  refreshButton();
  // A first arrangement for whatever width the widget has now; the resize and show events correct
  // it later.
  applyWidth(width());
}

void EnterpriseWelcomeScreen::setRestoring(bool restoring) {
  if (m_restoring == restoring) return;
  m_restoring = restoring;
  refreshButton();
}

// The retry action is replaced on every call, so hiding the notice, or showing one without an
// action, also drops the previous action.
void EnterpriseWelcomeScreen::setNotice(const std::optional<QString> &text, std::function<void()> retry) {
  m_onRetry = std::move(retry);
  if (text) m_notice->showError(*text);
  m_noticeRow->setVisible(text.has_value());
}

// Asks for the row's own hidden flag. isVisible() would also be false while the page itself is not
// shown, and the notice would seem missing.
QString EnterpriseWelcomeScreen::notice() const { return m_noticeRow->isHidden() ? QString() : m_notice->text(); }

void EnterpriseWelcomeScreen::refreshButton() {
  // Valid because the constructor stores nothing but a LoginButton in m_login.
  auto *button = static_cast<LoginButton *>(m_login);
  if (m_restoring) {
    button->setLook(ShellIcon::Hourglass, QStringLiteral("正在恢复登录状态"));
  } else {
    button->setLook(ShellIcon::Forward, m_texts.loginLabel);
  }
  m_login->setEnabled(!m_restoring);
}

// Does its work only when the width crosses the limit: 899 is narrow, 900 is wide, and going from
// 1000 to 1200 changes nothing.
void EnterpriseWelcomeScreen::applyWidth(int width) {
  const bool wide = width >= kWideFrom;
  // m_wide starts as false, so without the first flag the initial narrow pass would be skipped and
  // the title would stay empty.
  if (m_widthApplied && wide == m_wide) return;
  m_widthApplied = true;
  m_wide = wide;
  const int padding = wide ? 48 : 24;
  m_outer->setContentsMargins(padding, padding, padding, padding);
  if (auto *gap = m_outer->itemAt(1)->spacerItem()) {
    gap->changeSize(0, wide ? 64 : 32, QSizePolicy::Minimum, QSizePolicy::Fixed);
  }
  m_logo->setLogoSize(wide ? 96 : 80);
  // Rich text is used to set the line height; escaping keeps characters of the title from being
  // read as markup.
  m_title->setText(QStringLiteral("<div style=\"line-height:130%\">%1</div>").arg(m_texts.workspaceTitle.toHtmlEscaped()));
  QFont titleFont = pageFont(wide ? 44 : 32, QFont::Bold);
  titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.8);
  m_title->setFont(titleFont);
  // Side by side with equal widths, 72 apart; or the guide below, 36 apart.
  m_main->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  m_main->setSpacing(wide ? kit::tokens::kEnterpriseWelcomeWideSpacing : kit::tokens::kSpace36);
  m_main->setStretch(0, wide ? 1 : 0);
  m_main->setStretch(1, wide ? 1 : 0);
  // Ignoring the width hints lets the equal stretches decide alone: a column 1200 wide has 1104
  // inside its paddings, which the halves share evenly after the gap.
  const QSizePolicy::Policy horizontal = wide ? QSizePolicy::Ignored : QSizePolicy::Preferred;
  m_intro->setSizePolicy(horizontal, QSizePolicy::Preferred);
  m_guideHolder->setSizePolicy(horizontal, QSizePolicy::Preferred);
  auto *introLayout = static_cast<QVBoxLayout *>(m_intro->layout());
  if (wide) {
    m_login->setFixedWidth(kit::tokens::kEnterpriseWelcomeLoginWidth);
    introLayout->setAlignment(m_login, Qt::AlignLeft);
  } else {
    // setFixedWidth set both limits, so both are lifted here; with the alignment cleared as well,
    // the button fills the column.
    m_login->setMinimumWidth(0);
    m_login->setMaximumWidth(QWIDGETSIZE_MAX);
    introLayout->setAlignment(m_login, Qt::Alignment());
  }
  placeGuide();
}

// The single entry for entrance progress, used by the animation and by the reduced-motion path
// alike.
void EnterpriseWelcomeScreen::setProgress(qreal progress) {
  m_progress = progress;
  placeGuide();
}

void EnterpriseWelcomeScreen::placeGuide() {
  // From 2.5 % of the guide's height below its place to its place, easing out.
  const qreal eased = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(m_progress);
  // At progress 0.5 the curve gives 0.875, leaving 0.125 * 0.025 = 0.003125 of the height, about
  // 0.6 pixel for a guide 200 high.
  static_cast<SlideHolder *>(m_guideHolder)->setSlide((1.0 - eased) * kSlideShare);
}

void EnterpriseWelcomeScreen::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  applyWidth(width());
}

void EnterpriseWelcomeScreen::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  applyWidth(width());
  if (!kit::animationsEnabled()) {
    // Reduced motion: the steps stand in place at once, and stay so.
    if (m_intro_animation) m_intro_animation->stop();
    m_entranceStarted = true;
    // Stopping leaves the progress where it was, so the end position is set explicitly, after the
    // stop so that no later step moves the guide back.
    setProgress(1.0);
    return;
  }
  // The entrance plays once for each page object; showing the page again, even in mid-run, neither
  // restarts nor disturbs it.
  if (m_entranceStarted) return;
  m_entranceStarted = true;
  auto *animation = new QVariantAnimation(this);
  animation->setStartValue(0.0);
  animation->setEndValue(1.0);
  animation->setDuration(kEntranceMs);
  connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) { setProgress(value.toReal()); });
  m_intro_animation = animation;
  // The animation deletes itself at the end. The member is a QPointer and then becomes null, so a
  // later showEvent cannot reach a deleted object.
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void EnterpriseWelcomeScreen::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  // Uses the page's own scheme, not the widget palette.
  painter.fillRect(rect(), m_colors.surface);
}

}  // namespace veltro::shell
