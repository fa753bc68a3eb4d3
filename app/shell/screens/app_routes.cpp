/*
 * Turns a route name into a page for the navigator in two steps. decideAppRoute reads only the
 * name and the build configuration and returns a plain decision, so routing can be examined
 * without creating widgets. generateAppRoute then builds the page, preferring one the context
 * supplies, puts the organization gate around it where needed and updates the route settings.
 * Names that match nothing lead to the home page under "/".
 */
#include "shell/screens/app_routes.h"

#include "app_context.h"
#include "shell/screens/shell_routes.h"

#include "foundation/config/build_config.h"
#include "account/providers/auth_provider.h"
#include "shell/screens/account_views_bridge.h"
#include "shell/screens/product_home_screen.h"
#include "shell/screens/shell_routes.h"
#include "app_context.h"
#include "kit/navigator.h"
#include "shell/widgets/shell_log.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace veltro::shell {

namespace {

// The pattern ends in \z because $ would also accept a trailing line break. Only ASCII digits
// pass, and there is no range check, so "0" and "007" are accepted.
bool isWholeNumber(const QString &text) {
  static const QRegularExpression digits(QStringLiteral("^[0-9]+\\z"));
  return !text.isEmpty() && digits.match(text).hasMatch();
}

// A query value as a web page reads it: "+" is a blank, then percent-decoding.
std::optional<QString> queryValue(const QUrl &url, const QString &key) {
  // The query stays encoded until the plus signs are replaced, otherwise an encoded plus would
  // turn into a blank as well: "a+b%2Bc" becomes "a%20b%2Bc" and then "a b+c". An absent key gives
  // none, a key without a value gives an empty string, and of repeated keys the first counts.
  const QUrlQuery query(url.query(QUrl::FullyEncoded));
  if (!query.hasQueryItem(key)) return std::nullopt;
  QString raw = query.queryItemValue(key, QUrl::FullyEncoded);
  raw.replace(QLatin1Char('+'), QStringLiteral("%20"));
  return QUrl::fromPercentEncoding(raw.toUtf8());
}

}  // namespace

// Trimmed and lowercased like the "from" value it is compared with.
QString aiExpertClientMarker() { return BuildConfig::clientKind().trimmed().toLower(); }

AppRouteDecision decideAppRoute(const std::optional<QString> &name) {
  const QString routeName = name.value_or(QString());
  qCDebug(lcRoutes).noquote() << "Routing to: " + routeName;
  AppRouteDecision decision;

  if (name && routeName.startsWith(QStringLiteral("/file-viewer/"))) {
    // The text after the last slash is the id: "/file-viewer/12/34" gives "34", while a trailing
    // slash or a query such as "12?x=1" fails the number test.
    const QString segment = routeName.section(QLatin1Char('/'), -1);
    qCDebug(lcRoutes).noquote() << "Extracted fileId: " + segment;
    if (isWholeNumber(segment)) {
      decision.page = AppRouteDecision::Page::fileViewer;
      decision.routeName = routeName;
      decision.fileId = segment;
      return decision;
    }
    // There is no return here: the name matches none of the prefixes below and ends as an unknown
    // route on the home page.
    qCDebug(lcRoutes).noquote() << "Invalid file ID in route: " + routeName;
  }

  // A prefix test, because the name carries its query with it; any longer name with the same
  // beginning also lands here.
  if (name && routeName.startsWith(QStringLiteral("/ai_expert"))) {
    const QUrl url(routeName);
    const QString from = url.isValid() ? queryValue(url, QStringLiteral("from")).value_or(QString()).trimmed().toLower()
                                       : QString();
    decision.page = AppRouteDecision::Page::aiExpert;
    decision.routeName = routeName;
    decision.organizationGate = true;
    decision.organizationOnly = true;
    // "?from=Home" is lowercased to "home" and gives appHome; a missing "from" gives officialWeb.
    // The empty test keeps a missing "from" from matching a build whose marker is empty.
    decision.aiExpertSource = (from == QStringLiteral("app") || from == QStringLiteral("home") ||
                               (!from.isEmpty() && from == aiExpertClientMarker()))
                                  ? AiExpertEntrySource::appHome
                                  : AiExpertEntrySource::officialWeb;
    QString back = url.isValid() ? queryValue(url, QStringLiteral("back")).value_or(QString()).trimmed() : QString();
    // A return address from a link is only kept when it is our own web application.
    if (!back.isEmpty() && !isTrustedWebAddress(QUrl(back, QUrl::StrictMode))) {
      qCDebug(lcRoutes) << "Ignoring a return address outside the web host.";
      back.clear();
    }
    // A missing and a rejected return address end the same way, with the default address, and the
    // page still opens.
    decision.aiExpertBackUrl = back.isEmpty() ? defaultWebApplicationAddress() : back;
    return decision;
  }

  if (name && routeName.startsWith(QStringLiteral("/eia_review"))) {
    const QUrl url(routeName);
    const QString tab = url.isValid() ? queryValue(url, QStringLiteral("tab")).value_or(QString()).trimmed().toLower()
                                      : QString();
    decision.page = AppRouteDecision::Page::eiaReview;
    decision.routeName = routeName;
    decision.organizationGate = true;
    decision.organizationOnly = false;
    // Any value other than "upload", a missing tab included, opens the projects tab.
    decision.eiaReviewTab = tab == QStringLiteral("upload") ? EiaReviewInitialTab::upload : EiaReviewInitialTab::projects;
    return decision;
  }

  if (name && routeName.startsWith(QStringLiteral("/external_authorization_workspace"))) {
    decision.page = AppRouteDecision::Page::externalAuthorizationWorkspace;
    decision.routeName = routeName;
    // The decision knows only the name, so it asks for the gate here; generateAppRoute can see the
    // user and lifts it for an external authorization context.
    decision.organizationGate = true;
    decision.organizationOnly = true;
    return decision;
  }

  decision.page = AppRouteDecision::Page::home;
  if (!name || routeName == QStringLiteral("/")) {
    // A missing name stays empty while "/" is kept; neither is logged as unknown.
    decision.routeName = name ? routeName : QString();
    return decision;
  }
  qCDebug(lcRoutes).noquote() << "Unknown route encountered: " + routeName + ". Navigating to MainScreen.";
  decision.routeName = QStringLiteral("/");
  return decision;
}

// Sample names that together reach each page generateAppRoute can build, with both tabs of the
// review page; decideAppRoute recognizes them all.
QStringList appRouteNames() {
  return {QStringLiteral("/"),
          QStringLiteral("/file-viewer/1"),
          QStringLiteral("/ai_expert?from=app"),
          QStringLiteral("/eia_review"),
          QStringLiteral("/eia_review?tab=upload"),
          QStringLiteral("/external_authorization_workspace")};
}

// The settings are both input and output: the caller must use them as they stand after the call,
// since the file id is added to them and an unknown route is renamed.
QWidget *generateAppRoute(kit::RouteSettings &settings, AppContext &context) {
  const std::optional<QString> name = settings.name.isEmpty() ? std::nullopt : std::optional<QString>(settings.name);
  const AppRouteDecision decision = decideAppRoute(name);
  QWidget *page = nullptr;
  switch (decision.page) {
    case AppRouteDecision::Page::fileViewer:
      page = new FileViewerPage(context.createPage(routes::kTransferCenterButton, nullptr));
      // The viewer's constructor is not given the file id; it travels in the route's parameters.
      settings.parameters.insert(QStringLiteral("id"), decision.fileId);
      break;
    case AppRouteDecision::Page::aiExpert: {
      const QVariantMap arguments{
          {QStringLiteral("source"), decision.aiExpertSource == AiExpertEntrySource::appHome ? QStringLiteral("appHome")
                                                                                            : QStringLiteral("officialWeb")},
          {QStringLiteral("backUrl"), decision.aiExpertBackUrl}};
      page = context.createPage(routes::kAiExpertPage, nullptr, arguments);
      // Null from the context means it supplied no page, so the shell's own screen is built with
      // the same source and return address. The next two pages fall back in the same way.
      if (!page) page = new AiExpertScreen(decision.aiExpertSource, decision.aiExpertBackUrl);
      break;
    }
    case AppRouteDecision::Page::eiaReview:
      page = context.createPage(routes::kEiaReviewPage, nullptr,
                                QVariantMap{{QStringLiteral("tab"), decision.eiaReviewTab == EiaReviewInitialTab::upload
                                                                        ? QStringLiteral("upload")
                                                                        : QStringLiteral("projects")},
                                            {QStringLiteral("routeName"), decision.routeName}});
      if (!page) page = new EiaReviewScreen(decision.eiaReviewTab, QString(), QString());
      break;
    case AppRouteDecision::Page::externalAuthorizationWorkspace:
      page = context.createPage(routes::kExternalAuthorizationWorkspacePage, nullptr);
      if (!page) page = new ExternalAuthorizationWorkspaceScreen;
      break;
    case AppRouteDecision::Page::home:
      page = new ProductHomeScreen(context);
      break;
  }
  bool gate = decision.organizationGate;
  if (decision.page == AppRouteDecision::Page::externalAuthorizationWorkspace) {
    // The gate admits only organization workspaces, which an external authorization context never
    // matches; there the page shows the current grant itself.
    const auto &user = context.auth().userInfo();
    // This can only lift a gate the decision asked for, never add one. Without a user the gate
    // stays.
    if (user && user->isExternalAuthorizationContext()) gate = false;
  }
  if (gate) page = shell::makeOrganizationWorkspaceGate(context, page, decision.organizationOnly);
  // An unknown route keeps new settings named "/".
  if (decision.page == AppRouteDecision::Page::home && name && decision.routeName != settings.name) {
    // For "/nope" the decision says "/", the names differ and the settings are replaced, which
    // drops the arguments of the unknown route. For "/" the names are equal and the settings stay
    // untouched.
    settings = kit::RouteSettings{decision.routeName, QVariant(), QString(), {}};
  }
  return page;
}

void installAppRoutes(kit::Navigator &navigator, AppContext &context) {
  // The context outlives the navigator (the root view's, or a test's).
  AppContext *app = &context;
  // The settings pass through by reference, so the changes generateAppRoute makes reach the
  // navigator.
  navigator.setRouteGenerator([app](kit::RouteSettings &settings) { return generateAppRoute(settings, *app); });
}

}  // namespace veltro::shell
