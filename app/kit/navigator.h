#pragma once
// The page navigator: a history of routes whose pages sit in a stack widget, named routes with an
// optional trailing parameter ("/file-viewer/<id>"), a fallback for unknown names, awaitable pushes
// and route observers. Pop-ups (dialogs, sheets, menus) opened through the kit are drawn over the
// navigator and registered in its history as pop-up routes, so that an observer of the root
// navigator (the window title bar) knows when one is open and can pop it first.

#include "kit/route.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QStackedWidget;

namespace veltro::kit {

class RouteObserver;

// Builds the page of a named route; null refuses the name.
using RouteFactory = std::function<QWidget *(const RouteSettings &settings)>;
using RoutePredicate = std::function<bool(const Route *route)>;
// Builds the page of a name that no registered pattern matches, and may rewrite the settings the
// route keeps (an application sends unknown names to its home route "/"); null pushes nothing.
using RouteGenerator = std::function<QWidget *(RouteSettings &settings)>;

class Navigator : public QWidget {
  Q_OBJECT

 public:
  explicit Navigator(QWidget *parent = nullptr);
  ~Navigator() override;

  // The application's root navigator (the one the window chrome observes).
  void setRoot(bool isRoot);
  [[nodiscard]] bool isRoot() const;
  [[nodiscard]] static Navigator *root();
  // The nearest navigator that contains the widget (the widget itself when it is one); with
  // `rootNavigator` the outermost one. Null when there is none.
  [[nodiscard]] static Navigator *of(const QWidget *widget, bool rootNavigator = false);

  // Patterns are exact names ("/settings") or end in one parameter ("/file-viewer/<id>") that
  // takes the rest of the name, which must not be empty. Exact names win over patterns, longer
  // patterns over shorter ones.
  void registerRoute(const QString &pattern, RouteFactory factory);
  void setUnknownRouteFactory(RouteFactory factory);
  // Takes precedence over the unknown-route factory.
  void setRouteGenerator(RouteGenerator generator);
  // The settings the name resolves to (pattern and parameters filled in), or none.
  [[nodiscard]] std::optional<RouteSettings> resolve(const QString &name, const QVariant &arguments = {}) const;

  // Pushing takes ownership of the page. The named forms return null (and push nothing) when
  // neither a route nor the unknown-route factory gives a page.
  Route *push(QWidget *page, RouteSettings settings = {});
  Route *pushNamed(const QString &name, const QVariant &arguments = {});
  // Replaces the top route; the old one completes with `result`. Observers see didReplace.
  Route *pushReplacement(QWidget *page, RouteSettings settings = {}, const QVariant &result = {});
  Route *pushReplacementNamed(const QString &name, const QVariant &arguments = {}, const QVariant &result = {});
  // Pushes, then removes the routes below the new one, top first, until `until` accepts one.
  Route *pushAndRemoveUntil(QWidget *page, RouteSettings settings, const RoutePredicate &until);
  Route *pushNamedAndRemoveUntil(const QString &name, const RoutePredicate &until, const QVariant &arguments = {});
  // Replaces `oldRoute` wherever it is in the history.
  Route *replace(Route *oldRoute, QWidget *page, RouteSettings settings = {});

  // Push and wait for the value the route is popped with. Resumes with an invalid value when the
  // name is unknown, the route is removed without a value or the navigator dies. Resumes from the
  // event loop, possibly after the caller's owner is gone: check a guard after the co_await.
  QCoro::Task<QVariant> pushForResult(QWidget *page, RouteSettings settings = {});
  QCoro::Task<QVariant> pushNamedForResult(QString name, QVariant arguments = {});

  // Pops the top route (a pop-up first), unless it is the last one.
  bool pop(const QVariant &result = {});
  // Like pop, but a route that refuses (Route::setCanPop(false)) or a blocked navigator stays.
  bool maybePop(const QVariant &result = {});
  void popUntil(const RoutePredicate &until);
  // Takes a route out of the history wherever it is; observers see didRemove.
  void removeRoute(Route *route, const QVariant &result = {});
  [[nodiscard]] bool canPop() const;

  // The one step back of a navigator that is a surface of its own (a detail surface over the page):
  // the back controls of its pages run it instead of a pop, also on its first page, where it
  // closes the surface. Without it a back control pops (maybePop).
  void setBackAction(std::function<void()> back) { m_backAction = std::move(back); }
  [[nodiscard]] bool hasBackAction() const { return static_cast<bool>(m_backAction); }
  // What a page's back control does: the back action, else maybePop. True when it did something.
  bool back();

  // While blocked, maybePop refuses everything (e.g. while the application closes for an update).
  void setPopBlocked(bool blocked) { m_popBlocked = blocked; }
  [[nodiscard]] bool isPopBlocked() const { return m_popBlocked; }

  // Pop-ups: `close` is called when the navigator pops or removes the route (back button, pop);
  // the pop-up calls finishPopup when it closed by itself. Neither calls the other back.
  Route *pushPopup(RouteSettings settings, QWidget *popupWidget, std::function<void(const QVariant &)> close);
  void finishPopup(Route *route, const QVariant &result = {});

  [[nodiscard]] Route *currentRoute() const;
  [[nodiscard]] QWidget *currentPage() const;
  [[nodiscard]] QList<Route *> history() const { return m_history; }
  [[nodiscard]] int depth() const { return static_cast<int>(m_history.size()); }
  [[nodiscard]] QStackedWidget *stack() const { return m_stack; }

  void addObserver(RouteObserver *observer);
  void removeObserver(RouteObserver *observer);

  [[nodiscard]] static RoutePredicate withName(const QString &name);
  [[nodiscard]] static RoutePredicate isFirstRoute();

 Q_SIGNALS:
  void historyChanged();

 private:
  enum class Removal { Pop, Remove };
  Route *createPageRoute(QWidget *page, RouteSettings settings);
  QWidget *buildNamed(const QString &name, const QVariant &arguments, RouteSettings &settings) const;
  void insertPage(Route *route);
  void takeOut(Route *route, const QVariant &result, Removal how, bool closePopup);
  void showTopPage();
  Route *routeBelow(const Route *route) const;
  void retire(Route *route);
  void onPageDestroyed(QObject *page);

  struct Entry {
    QString pattern;
    QString prefix;        // for parameter patterns: the text before "<"
    QString parameterKey;  // empty for exact names
    RouteFactory factory;
  };

  QStackedWidget *m_stack = nullptr;
  QList<Route *> m_history;
  std::vector<Entry> m_routes;
  RouteFactory m_unknownRoute;
  RouteGenerator m_generator;
  QList<RouteObserver *> m_observers;
  bool m_popBlocked = false;
  std::function<void()> m_backAction;
};

}  // namespace veltro::kit
