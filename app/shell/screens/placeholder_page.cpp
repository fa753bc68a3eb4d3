/*
 * Stacks an app bar over a body that fills the remaining height and centres a wrapped note in it;
 * derived pages reach both parts through the accessors once this constructor has run.
 */
#include "shell/screens/placeholder_page.h"

#include "kit/app_style.h"
#include "kit/tokens.h"
#include "shell/widgets/veltro_app_bar.h"

#include <QLabel>
#include <QVBoxLayout>

namespace veltro::shell {

PlaceholderPage::PlaceholderPage(const QString &objectName, const QString &title, const QString &note, QWidget *parent)
    : QWidget(parent) {
  setObjectName(objectName);
  setProperty(kit::kRoleProperty, QStringLiteral("page"));
  setAttribute(Qt::WA_StyledBackground);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  m_appBar = new VeltroAppBar(this);
  m_appBar->setTitle(title);
  column->addWidget(m_appBar);
  // Created without a parent; addLayout below hands it to the column.
  m_body = new QVBoxLayout;
  m_body->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace24, kit::tokens::kSpace24,
                             kit::tokens::kSpace24);
  m_body->setSpacing(kit::tokens::kSpace16);
  column->addLayout(m_body, 1);
  m_body->addStretch(1);
  auto *label = new QLabel(note, this);
  label->setObjectName(objectName + QStringLiteral("-note"));
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  kit::setTextStyle(label, kit::TextRole::BodyLarge);
  kit::setTextColor(label, QStringLiteral("onSurfaceVariant"));
  m_body->addWidget(label);
  // This stretch balances the one above the note. Widgets a derived page later appends to body()
  // land beneath it.
  m_body->addStretch(1);
}

}  // namespace veltro::shell
