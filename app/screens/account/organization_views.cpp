/*
 * Supplies the form texts, the badge and the workspace tile of the organization screens, plus a
 * fade for views that already exist. The two spec functions return plain data. The badge and the
 * tile are built from scratch on each call, are given to the parent passed in and are not
 * remembered here, so no state is shared between calls. fadeIn can be called again on the same
 * widget while an earlier fade is still running.
 */
#include "screens/account/organization_views.h"

#include "models/organization_workspace.h"
#include "widgets/account/account_icons.h"
#include "widgets/account/action_row.h"
#include "widgets/kit/app_style.h"
#include "widgets/kit/theme.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>

namespace veltro::account {

OrganizationFormSpec createFormSpec() {
  return {QStringLiteral("单位名称"), QStringLiteral("例如：华东环保中心"), QStringLiteral("创建单位"),
          AccountIcon::AddBusiness, false};
}

OrganizationFormSpec joinFormSpec() {
  return {QStringLiteral("单位邀请码"), QStringLiteral("请输入单位邀请码"), QStringLiteral("加入单位"),
          AccountIcon::MeetingRoom, true};
}

QWidget *createOrganizationBadge(QWidget *parent) {
  const kit::ColorScheme &c = kit::Theme::current().colors();
  constexpr int kSize = 56;
  // The pixmap is sized in device pixels and then told its ratio, so the painting below stays in
  // logical units: at ratio 2 it holds 112 x 112 pixels for a 56 x 56 badge.
  const qreal ratio = parent ? parent->devicePixelRatioF() : 1.0;
  QPixmap pixmap(QSize(kSize, kSize) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  {
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(c.primaryContainer);
    painter.drawRoundedRect(QRectF(0, 0, kSize, kSize), 16, 16);
    // The icon is centred: a margin of 14 on both sides of 28 makes 56.
    paintAccountIcon(painter, QRectF(14, 14, 28, 28), AccountIcon::Building, c.onPrimaryContainer);
  }
  auto *badge = new QLabel(parent);
  badge->setObjectName(QStringLiteral("organization-badge"));
  badge->setPixmap(pixmap);
  badge->setFixedSize(kSize, kSize);
  return badge;
}

ActionRow *createOrganizationTile(const OrganizationWorkspace &workspace, QWidget *parent) {
  const QString name = workspace.name().isEmpty() ? QStringLiteral("单位") : workspace.name();
  auto *tile = new ActionRow(workspace.isPersonal() ? AccountIcon::Person : AccountIcon::Building, name, QString(),
                             true, parent);
  tile->setTrailingIcon(AccountIcon::ArrowForward);
  kit::setTextStyle(tile->titleLabel(), kit::TextRole::TitleSmall);
  tile->setTitleMaxLines(2);
  tile->setCardStyle(true);
  return tile;
}

void fadeIn(QWidget *widget) {
  // Without animations the widget keeps its full opacity and gets no effect at all.
  if (!widget || !kit::animationsEnabled()) return;
  auto *effect = new QGraphicsOpacityEffect(widget);
  effect->setOpacity(0.0);
  widget->setGraphicsEffect(effect);
  auto *animation = new QPropertyAnimation(effect, "opacity", widget);
  animation->setDuration(180);
  animation->setStartValue(0.0);
  animation->setEndValue(1.0);
  // setGraphicsEffect deletes the effect it replaces, so after a second fade this guarded pointer
  // is null and the late cleanup leaves the newer effect alone.
  QPointer<QGraphicsOpacityEffect> faded(effect);
  QObject::connect(animation, &QPropertyAnimation::finished, widget, [widget, faded] {
    // Later, outside the animation's own signal; only when no newer fade replaced the effect.
    QTimer::singleShot(0, widget, [widget, faded] {
      if (faded && widget->graphicsEffect() == faded) widget->setGraphicsEffect(nullptr);
    });
  });
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace veltro::account
