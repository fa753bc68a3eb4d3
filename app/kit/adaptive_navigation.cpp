#include "kit/adaptive_navigation.h"

#include "kit/bottom_bar.h"
#include "kit/breakpoint_watcher.h"
#include "kit/navigation_rail.h"
#include "kit/tokens.h"

#include <QBoxLayout>

namespace veltro::kit {

AdaptiveNavigation::AdaptiveNavigation(DestinationModel *model, const QString &key, QWidget *parent) : QWidget(parent) {
  setObjectName(key + QStringLiteral("-navigation"));
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  m_rail = new NavigationRail(model, key, this);
  row->addWidget(m_rail);
  m_column = new QVBoxLayout;
  m_column->setContentsMargins(0, 0, 0, 0);
  m_column->setSpacing(0);
  m_column->addStretch(1);  // stands in for the content until it is set
  m_bottom = new BottomBar(model, key, this);
  m_column->addWidget(m_bottom);
  row->addLayout(m_column, 1);
  // Narrow until shown: the window's width decides then.
  m_rail->hide();
}

AdaptiveNavigation::~AdaptiveNavigation() {
  // The watcher lives on the window, which may outlive this.
  delete m_watcher;
}

void AdaptiveNavigation::setContent(QWidget *content) {
  if (!content || content == m_content) return;
  // Takes the place of the previous content, or of the stretch that held it.
  delete m_column->takeAt(0);
  if (m_content) m_content->deleteLater();
  m_content = content;
  m_column->insertWidget(0, content, 1);
}

bool AdaptiveNavigation::showsRail() const { return !m_rail->isHidden(); }

void AdaptiveNavigation::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  watchWindow();
}

void AdaptiveNavigation::watchWindow() {
  QWidget *window = this->window();
  if (m_watcher && m_watchedWindow == window) return;
  delete m_watcher;
  m_watchedWindow = window;
  m_watcher = new BreakpointWatcher(window);
  m_watcher->setThreshold(tokens::kNavigationRailMinWidth);
  connect(m_watcher, &BreakpointWatcher::thresholdCrossed, this, &AdaptiveNavigation::apply);
  apply(m_watcher->reachesThreshold());
}

void AdaptiveNavigation::apply(bool rail) {
  DestinationBar *to = rail ? static_cast<DestinationBar *>(m_rail) : m_bottom;
  DestinationBar *from = rail ? static_cast<DestinationBar *>(m_bottom) : m_rail;
  if (!to->isHidden() && from->isHidden()) return;
  const QString focused = from->focusedId();
  // Shown and focused before the other hides, so the focus never falls into the page meanwhile.
  to->show();
  if (!focused.isEmpty()) to->focusDestination(focused, Qt::OtherFocusReason);
  from->hide();
}

}  // namespace veltro::kit
