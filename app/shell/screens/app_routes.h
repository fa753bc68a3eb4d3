#pragma once
// The route table of the application: every page opens through generateAppRoute, starting at "/".
// "/file-viewer/<id>" (a whole number), "/ai_expert", "/eia_review" and
// "/external_authorization_workspace" (with their queries) open their pages; "/", no name and
// every unknown name open the home page under the name "/".

#include "shell/screens/neighbour_screens.h"

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace veltro {
class AppContext;
}

namespace veltro::kit {
class Navigator;
struct RouteSettings;
}  // namespace veltro::kit

namespace veltro::shell {

struct AppRouteDecision {
  enum class Page { fileViewer, aiExpert, eiaReview, externalAuthorizationWorkspace, home };

  Page page = Page::home;
  QString routeName;  // the name the route keeps ("/" for unknown names)
  // Behind the organization workspace gate, and whether it accepts only organizations.
  bool organizationGate = false;
  bool organizationOnly = true;
  QString fileId;
  AiExpertEntrySource aiExpertSource = AiExpertEntrySource::officialWeb;
  QString aiExpertBackUrl;
  EiaReviewInitialTab eiaReviewTab = EiaReviewInitialTab::projects;
};

// The value of "from" (besides "app" and "home") that opens the AI expert page as from the app's
// home: this client's kind token.
[[nodiscard]] QString aiExpertClientMarker();

// Pure: which page a route name opens and with what. Writes the routing debug lines.
[[nodiscard]] AppRouteDecision decideAppRoute(const std::optional<QString> &name);

// One name of each page the table opens (and of each first tab of the EIA review), as a link or the
// program pushes it: what the census of reachable screens walks.
[[nodiscard]] QStringList appRouteNames();

// Builds the page of the settings (rewriting the name of an unknown route to "/").
[[nodiscard]] QWidget *generateAppRoute(kit::RouteSettings &settings, AppContext &context);

// Makes `navigator` open every name through generateAppRoute.
void installAppRoutes(kit::Navigator &navigator, AppContext &context);

}  // namespace veltro::shell
