/*
 * Builds the widgets and texts from which an organization list and its create and join forms are
 * put together. For each form, a spec supplies the labels and an action pairs the account state's
 * call with its messages; the connecting function ties them up, so an owner handles both submits
 * in one callback. The list status is a snapshot of the account state at the time of the call, so
 * the owner has to build it again when that state changes. Nothing is kept here between calls.
 */
#include "account/screens/organization_views.h"

#include "account/models/organization_workspace.h"
#include "account/providers/auth_provider.h"
#include "kit/icons.h"
#include "account/widgets/account_texts.h"
#include "kit/action_row.h"
#include "kit/button.h"
#include "kit/message_band.h"
#include "kit/retry_row.h"
#include "kit/app_style.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace veltro::account {

OrganizationFormSpec createFormSpec() {
  return {QStringLiteral("单位名称"), QStringLiteral("例如：华东环保中心"), QStringLiteral("创建单位"),
          kit::Icon::AddBusiness, false};
}

OrganizationFormSpec joinFormSpec() {
  return {QStringLiteral("单位邀请码"), QStringLiteral("请输入单位邀请码"), QStringLiteral("加入单位"),
          kit::Icon::MeetingRoom, true};
}

QWidget *createOrganizationBadge(QWidget *parent) {
  const kit::ColorScheme &c = kit::Theme::current().colors();
  constexpr int kSize = 56;
  // The pixmap is allocated in device pixels and then tagged with the ratio, so painting stays in
  // logical units: at 1.5 it holds 84 x 84 pixels and still shows as 56 x 56.
  const qreal ratio = parent ? parent->devicePixelRatioF() : 1.0;
  QPixmap pixmap(QSize(kSize, kSize) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  // A new pixmap has undefined content; without this the corners outside the rounded rectangle
  // could show garbage.
  pixmap.fill(Qt::transparent);
  {
    // The inner scope ends the painter before the label takes the pixmap.
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(c.primaryContainer);
    painter.drawRoundedRect(QRectF(0, 0, kSize, kSize), 16, 16);
    kit::paintLineIcon(painter, QRectF(14, 14, 28, 28), kit::Icon::Building, c.onPrimaryContainer);
  }
  auto *badge = new QLabel(parent);
  badge->setObjectName(QStringLiteral("organization-badge"));
  badge->setPixmap(pixmap);
  badge->setFixedSize(kSize, kSize);
  return badge;
}

// The object name and the click handler are left to the caller.
kit::ActionRow *createOrganizationTile(const OrganizationWorkspace &workspace, QWidget *parent) {
  const QString name = workspace.name().isEmpty() ? QStringLiteral("单位") : workspace.name();
  auto *tile = new kit::ActionRow(workspace.isPersonal() ? kit::Icon::Person : kit::Icon::Building, name, QString(),
                             true, parent);
  tile->setTrailingIcon(kit::Icon::ArrowForward);
  kit::setTextStyle(tile->titleLabel(), kit::TextRole::TitleSmall);
  // The name is semi-bold, a step above the style's own weight.
  tile->titleLabel()->setStyleSheet(QStringLiteral("font-weight: 600;"));
  tile->setTitleMaxLines(2);
  tile->setCardStyle(true);
  return tile;
}

void fadeIn(QWidget *widget) {
  if (!widget || !kit::animationsEnabled()) return;
  auto *effect = new QGraphicsOpacityEffect(widget);
  // Transparent before it is installed, so the widget is not painted opaque ahead of the
  // animation's first step.
  effect->setOpacity(0.0);
  widget->setGraphicsEffect(effect);
  auto *animation = new QPropertyAnimation(effect, "opacity", widget);
  animation->setDuration(180);
  animation->setStartValue(0.0);
  animation->setEndValue(1.0);
  // The widget owns the effect and deletes it when another is set, so this pointer must be able to
  // turn null.
  QPointer<QGraphicsOpacityEffect> faded(effect);
  QObject::connect(animation, &QPropertyAnimation::finished, widget, [widget, faded] {
    // Later, outside the animation's own signal; only when no newer fade replaced the effect.
    QTimer::singleShot(0, widget, [widget, faded] {
      // Removing the effect also deletes it, and the widget paints directly again.
      if (faded && widget->graphicsEffect() == faded) widget->setGraphicsEffect(nullptr);
    });
  });
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

OrganizationFormAction createFormAction() {
  return {&AuthProvider::createOrganizationWorkspace, QStringLiteral("请输入单位名称"),
          QStringLiteral("暂时无法创建单位，请重试")};
}

OrganizationFormAction joinFormAction() {
  return {&AuthProvider::joinOrganizationWorkspace, QStringLiteral("请输入单位邀请码"),
          QStringLiteral("暂时无法加入单位，请检查邀请码后重试")};
}

void connectOrganizationForms(QObject *owner, OrganizationForm *createForm, OrganizationForm *joinForm,
                              const std::function<void()> &onBack,
                              const std::function<void(OrganizationFormAction, QString)> &onSubmit,
                              const std::function<void()> &onEdited) {
  for (OrganizationForm *form : {createForm, joinForm}) {
    QObject::connect(form, &OrganizationForm::backRequested, owner, onBack);
    QObject::connect(form, &OrganizationForm::edited, owner, onEdited);
  }
  // The text is read at submit time and passed on untrimmed. The raw form pointer stays valid
  // because the connection ends with its sender.
  QObject::connect(createForm, &OrganizationForm::submitRequested, owner,
                   [createForm, onSubmit] { onSubmit(createFormAction(), createForm->text()); });
  QObject::connect(joinForm, &OrganizationForm::submitRequested, owner,
                   [joinForm, onSubmit] { onSubmit(joinFormAction(), joinForm->text()); });
}

std::optional<QString> addOrganizationListStatus(QVBoxLayout *column, QWidget *content, const AuthProvider *auth,
                                                 const std::optional<QString> &ownError,
                                                 const OrganizationListStatusNames &names,
                                                 const std::function<void()> &onRetry,
                                                 const std::optional<QString> &shownInForm, bool personalSpaceEntered) {
  const bool busy = auth && auth->isLoadingOrganizationWorkspaces();
  if (busy) {
    auto *progress = new QProgressBar(content);
    progress->setObjectName(names.progress);
    // An empty range makes the bar an endless busy indicator.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedHeight(kit::tokens::kLinearProgressHeight);
    column->addWidget(progress);
  }
  if (auth) {
    if (const std::optional<QString> notice =
            organizationNoticeForUser(auth->organizationWorkspaceNotice(), personalSpaceEntered)) {
      auto *band = new kit::MessageBand(kit::Icon::Info, *notice, false, content);
      band->setObjectName(names.notice);
      column->addWidget(band);
    }
  }
  std::optional<QString> error = ownError;
  // The raw texts are compared, before rewording for the user, so `shownInForm` must hold the
  // account state's own text. If a form showed "A", an "A" here is skipped but a later "B"
  // appears; with nothing shown in a form, every account state error passes.
  if (!error && auth && auth->organizationWorkspaceError() && auth->organizationWorkspaceError() != shownInForm) {
    error = organizationErrorForUser(auth->organizationWorkspaceError(), QStringLiteral("暂时无法加载单位，请重试"));
  }
  if (error) {
    auto *band = new kit::RetryRow({names.error, names.error + QStringLiteral("-text"), names.retry}, content);
    band->retryButton()->setEnabled(!busy);
    // With `content` as context, the retry connection ends when the status rows are destroyed.
    QObject::connect(band, &kit::RetryRow::retryRequested, content, onRetry);
    band->showError(*error);
    column->addWidget(band);
  }
  // Empty when no band was added; the gate then offers its create and join actions, and otherwise
  // an account switch.
  return error;
}

// Connecting the click and disabling the button while loading are up to the caller.
QPushButton *createRefreshButton(const QString &text, const QString &objectName, QWidget *parent) {
  auto *button = new QPushButton(text, parent);
  button->setObjectName(objectName);
  button->setIcon(kit::lineIcon(kit::Icon::Refresh, kit::Theme::current().colors().primary, 18));
  return button;
}

}  // namespace veltro::account
