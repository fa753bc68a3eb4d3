#pragma once
// The navigation of a page with services: a NavigationRail at the start edge while the window is
// at least tokens::kNavigationRailMinWidth wide, a BottomBar under the content below that. Both show
// the same DestinationModel, so the page gives its destinations once and the current one stays
// when the window crosses the breakpoint; a focused destination keeps the focus in the other bar.
//
//   auto *navigation = new kit::AdaptiveNavigation(services, QStringLiteral("workspace"), this);
//   auto *sections = new kit::SectionStack(QStringLiteral("workspace"));
//   sections->follow(services);
//   navigation->setContent(sections);

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace veltro::kit {

class BottomBar;
class BreakpointWatcher;
class DestinationModel;
class NavigationRail;

class AdaptiveNavigation : public QWidget {
  Q_OBJECT

 public:
  AdaptiveNavigation(DestinationModel *model, const QString &key, QWidget *parent = nullptr);
  ~AdaptiveNavigation() override;

  // The page beside the rail and above the bottom bar (usually a SectionStack); taken over, and
  // a previous one deleted.
  void setContent(QWidget *content);
  [[nodiscard]] NavigationRail *rail() const { return m_rail; }
  [[nodiscard]] BottomBar *bottomBar() const { return m_bottom; }
  [[nodiscard]] bool showsRail() const;

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  void watchWindow();
  void apply(bool rail);

  QVBoxLayout *m_column = nullptr;
  NavigationRail *m_rail = nullptr;
  BottomBar *m_bottom = nullptr;
  QPointer<QWidget> m_content;
  QPointer<BreakpointWatcher> m_watcher;
  QPointer<QWidget> m_watchedWindow;
};

}  // namespace veltro::kit
