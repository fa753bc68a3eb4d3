/*
 * Keeps the route history as a list whose last entry is the top, and keeps the stack widget
 * showing the topmost page in it. Named pushes resolve a name to settings, build the page and end
 * in push; pop, popUntil, removeRoute and finishPopup all end in takeOut. Changes follow one
 * order: history and stack first, then pop-up closing, observers, the route's result, deferred
 * deletion and historyChanged. Callbacks therefore see the new history while the old route object
 * still exists.
 */
#include "kit/navigator.h"

#include "kit/kit_log.h"
#include "kit/route_observer.h"

#include <QApplication>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <exception>

namespace veltro::kit {

namespace {

// One root per process: a later setRoot(true) takes over, and isRoot() of the former root turns
// false.
QPointer<Navigator> s_root;

// The control a covered page had the focus on (the tile that opened the page above it), given
// back when the page shows again.
constexpr char kReturnFocusProperty[] = "_kitReturnFocus";

// Records the focus only when it is on a descendant of the page. The QPointer reads as null if
// that control is deleted while the page is covered.
void rememberFocus(QWidget *page) {
  QWidget *focus = QApplication::focusWidget();
  if (page && focus && page->isAncestorOf(focus)) {
    page->setProperty(kReturnFocusProperty, QVariant::fromValue(QPointer<QWidget>(focus)));
  }
}

void returnFocus(QWidget *page) {
  if (!page || !page->isVisible()) return;
  QWidget *saved = page->property(kReturnFocusProperty).value<QPointer<QWidget>>().data();
  // Cleared before the checks, so a saved control is used at most once, even when it is now hidden
  // or disabled.
  page->setProperty(kReturnFocusProperty, QVariant());
  if (saved && page->isAncestorOf(saved) && saved->isVisible() && saved->isEnabled()) {
    saved->setFocus(Qt::PopupFocusReason);
  }
}

// Observers and factories are application code: a failure there must not escape into the slot or
// event handler that navigated.
template <typename Fn>
void guarded(const char *what, Fn &&fn) {
  // An exception ends only this one call; the caller carries on with its remaining steps.
  try {
    fn();
  } catch (const std::exception &e) {
    qCWarning(lcKit) << what << "failed:" << e.what();
  } catch (...) {
    qCWarning(lcKit) << what << "failed";
  }
}

}  // namespace

Navigator::Navigator(QWidget *parent) : QWidget(parent), m_stack(new QStackedWidget(this)) {
  setObjectName(QStringLiteral("navigator"));
  m_stack->setObjectName(QStringLiteral("navigator-stack"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(m_stack);
}

Navigator::~Navigator() {
  if (s_root == this) s_root = nullptr;
  // Waiters resume with no value; no observer hears of it (the history is being torn down).
  const QList<Route *> routes = m_history;
  // Emptied before any route completes, so code reached from here finds neither routes nor
  // observers.
  m_history.clear();
  m_observers.clear();
  for (Route *route : routes) {
    route->m_active = false;
    // Pages and pop-ups torn down after this see no navigator rather than a half-destroyed one.
    route->m_navigator = nullptr;
    // The pages are deleted by the QWidget base after this class's members are gone; a destroyed
    // signal then must not reach onPageDestroyed.
    if (route->m_widget) disconnect(route->m_widget, nullptr, this, nullptr);
    route->complete(QVariant());
  }
}

void Navigator::setRoot(bool isRoot) {
  if (isRoot) {
    s_root = this;
  } else if (s_root == this) {
    s_root = nullptr;
  }
}

bool Navigator::isRoot() const { return s_root == this; }

Navigator *Navigator::root() { return s_root; }

Navigator *Navigator::of(const QWidget *widget, bool rootNavigator) {
  Navigator *found = nullptr;
  // Starts at the widget itself and climbs through the parents; for the root form, the last match
  // on the way up is the outermost.
  for (QWidget *w = const_cast<QWidget *>(widget); w; w = w->parentWidget()) {
    if (auto *navigator = qobject_cast<Navigator *>(w)) {
      if (!rootNavigator) return navigator;
      found = navigator;
    }
  }
  return found;
}

void Navigator::registerRoute(const QString &pattern, RouteFactory factory) {
  Entry entry{pattern, QString(), QString(), std::move(factory)};
  const qsizetype open = pattern.indexOf(QLatin1Char('<'));
  // A parameter needs a single '<', a closing '>' at the end and at least one character between
  // them; any other pattern stays an exact name. "/file-viewer/<id>" has its '<' at 13 and size
  // 17, so the prefix is the first 13 characters and the key is the 2 from position 14, "id".
  if (open >= 0 && pattern.endsWith(QLatin1Char('>')) && open == pattern.lastIndexOf(QLatin1Char('<')) &&
      pattern.size() - open > 2) {
    entry.prefix = pattern.left(open);
    entry.parameterKey = pattern.mid(open + 1, pattern.size() - open - 2);
  }
  // Registering a pattern again replaces its factory in place. Patterns stay unique, which
  // buildNamed relies on to find the entry by its pattern.
  for (Entry &existing : m_routes) {
    if (existing.pattern == pattern) {
      existing = std::move(entry);
      return;
    }
  }
  m_routes.push_back(std::move(entry));
}

void Navigator::setUnknownRouteFactory(RouteFactory factory) { m_unknownRoute = std::move(factory); }

void Navigator::setRouteGenerator(RouteGenerator generator) { m_generator = std::move(generator); }

std::optional<RouteSettings> Navigator::resolve(const QString &name, const QVariant &arguments) const {
  for (const Entry &entry : m_routes) {
    if (entry.parameterKey.isEmpty() && entry.pattern == name) return RouteSettings{name, arguments, entry.pattern, {}};
  }
  const Entry *best = nullptr;
  for (const Entry &entry : m_routes) {
    if (entry.parameterKey.isEmpty()) continue;
    // A name no longer than the prefix would leave an empty parameter, so "/file-viewer/" does not
    // match while "/file-viewer/42" gives id "42".
    if (name.size() <= entry.prefix.size() || !name.startsWith(entry.prefix)) continue;
    // Strictly longer wins; of two prefixes of equal length, the one registered first stays.
    if (!best || entry.prefix.size() > best->prefix.size()) best = &entry;
  }
  if (!best) return std::nullopt;
  return RouteSettings{name, arguments, best->pattern, {{best->parameterKey, name.mid(best->prefix.size())}}};
}

Route *Navigator::createPageRoute(QWidget *page, RouteSettings settings) {
  auto *route = new Route(RouteKind::Page, std::move(settings), page, this);
  // Lets the history drop a route whose page is deleted from outside. Each path that takes a page
  // out disconnects this first.
  connect(page, &QObject::destroyed, this, &Navigator::onPageDestroyed);
  return route;
}

void Navigator::insertPage(Route *route) {
  if (route->m_widget) m_stack->addWidget(route->m_widget);
}

void Navigator::showTopPage() {
  // Pop-ups are skipped, so the page beneath an open pop-up stays shown. With no page left in the
  // history, the stack is left as it is.
  for (auto it = m_history.crbegin(); it != m_history.crend(); ++it) {
    if ((*it)->isPage() && (*it)->m_widget) {
      m_stack->setCurrentWidget((*it)->m_widget);
      return;
    }
  }
}

Route *Navigator::routeBelow(const Route *route) const {
  const qsizetype index = m_history.indexOf(const_cast<Route *>(route));
  // Null both for the bottom route (index 0) and for a route that is not in the history (index
  // -1).
  return index > 0 ? m_history.at(index - 1) : nullptr;
}

Route *Navigator::push(QWidget *page, RouteSettings settings) {
  if (!page) return nullptr;
  Route *previous = currentRoute();
  // Must run before the stack switches pages, because hiding the covered page takes the focus away
  // from its control.
  rememberFocus(currentPage());
  Route *route = createPageRoute(page, std::move(settings));
  m_history.append(route);
  route->m_active = true;
  insertPage(route);
  showTopPage();
  // A copy, so that a callback may add or remove observers without disturbing the loop; the change
  // counts from the next notification.
  const QList<RouteObserver *> observers = m_observers;
  for (RouteObserver *observer : observers) guarded("didPush", [&] { observer->didPush(route, previous); });
  Q_EMIT historyChanged();
  return route;
}

namespace {
QWidget *buildPage(const RouteFactory &factory, const RouteSettings &settings) {
  QWidget *page = nullptr;
  // A factory that throws leaves the page null, the same as one that refuses.
  if (factory) guarded("route factory", [&] { page = factory(settings); });
  return page;
}
}  // namespace

QWidget *Navigator::buildNamed(const QString &name, const QVariant &arguments, RouteSettings &settings) const {
  std::optional<RouteSettings> resolved = resolve(name, arguments);
  QWidget *page = nullptr;
  // A registered route whose factory gives no page does not fall through to the generator or the
  // unknown-route factory; those serve only names that match no pattern.
  if (resolved) {
    settings = std::move(*resolved);
    for (const Entry &entry : m_routes) {
      if (entry.pattern == settings.pattern) {
        page = buildPage(entry.factory, settings);
        break;
      }
    }
  } else if (m_generator) {
    settings = RouteSettings{name, arguments, QString(), {}};
    // The generator gets the caller's settings by reference, so what it rewrites is what the
    // pushed route keeps.
    guarded("route generator", [&] { page = m_generator(settings); });
  } else {
    settings = RouteSettings{name, arguments, QString(), {}};
    page = buildPage(m_unknownRoute, settings);
  }
  if (!page) qCWarning(lcKit) << "no page for route" << name;
  return page;
}

Route *Navigator::pushNamed(const QString &name, const QVariant &arguments) {
  RouteSettings settings;
  QWidget *page = buildNamed(name, arguments, settings);
  return page ? push(page, std::move(settings)) : nullptr;
}

Route *Navigator::pushReplacement(QWidget *page, RouteSettings settings, const QVariant &result) {
  Route *old = currentRoute();
  // With an empty history there is nothing to replace, so this is a plain push and `result` goes
  // unused.
  if (!old) return push(page, std::move(settings));
  if (!page) return nullptr;
  Route *fresh = createPageRoute(page, std::move(settings));
  // The new route takes the old one's slot, so the depth stays the same and the routes below are
  // untouched.
  m_history[m_history.indexOf(old)] = fresh;
  fresh->m_active = true;
  // Cleared before the pop-up's close callback runs: a finishPopup call made from it then returns
  // at once instead of completing the route a second time.
  old->m_active = false;
  insertPage(fresh);
  if (old->isPage() && old->m_widget) {
    disconnect(old->m_widget, nullptr, this, nullptr);
    m_stack->removeWidget(old->m_widget);
    old->m_widget->hide();
  }
  showTopPage();
  if (old->isPopup() && old->m_closePopup) guarded("pop-up close", [&] { old->m_closePopup(result); });
  const QList<RouteObserver *> observers = m_observers;
  for (RouteObserver *observer : observers) guarded("didReplace", [&] { observer->didReplace(fresh, old); });
  old->complete(result);
  retire(old);
  Q_EMIT historyChanged();
  return fresh;
}

Route *Navigator::pushReplacementNamed(const QString &name, const QVariant &arguments, const QVariant &result) {
  RouteSettings settings;
  QWidget *page = buildNamed(name, arguments, settings);
  return page ? pushReplacement(page, std::move(settings), result) : nullptr;
}

Route *Navigator::replace(Route *oldRoute, QWidget *page, RouteSettings settings) {
  if (!oldRoute || !oldRoute->m_active || oldRoute->m_navigator != this || !page) return nullptr;
  // The top route is handled by pushReplacement; with no result passed, its waiters get an invalid
  // value.
  if (oldRoute == currentRoute()) return pushReplacement(page, std::move(settings));
  // Below the top: the new page goes under the current one.
  Route *fresh = createPageRoute(page, std::move(settings));
  m_history[m_history.indexOf(oldRoute)] = fresh;
  fresh->m_active = true;
  oldRoute->m_active = false;
  insertPage(fresh);
  if (oldRoute->isPage() && oldRoute->m_widget) {
    disconnect(oldRoute->m_widget, nullptr, this, nullptr);
    m_stack->removeWidget(oldRoute->m_widget);
    oldRoute->m_widget->hide();
  }
  // When only pop-ups lie above, the replaced page was the visible one, so the stack has to be
  // pointed at the new page.
  showTopPage();
  if (oldRoute->isPopup() && oldRoute->m_closePopup) guarded("pop-up close", [&] { oldRoute->m_closePopup(QVariant()); });
  const QList<RouteObserver *> observers = m_observers;
  for (RouteObserver *observer : observers) guarded("didReplace", [&] { observer->didReplace(fresh, oldRoute); });
  oldRoute->complete(QVariant());
  retire(oldRoute);
  Q_EMIT historyChanged();
  return fresh;
}

Route *Navigator::pushAndRemoveUntil(QWidget *page, RouteSettings settings, const RoutePredicate &until) {
  Route *route = push(page, std::move(settings));
  if (!route) return nullptr;
  // Looks up the route below afresh each round, since callbacks in takeOut may change the history.
  // With home, list and detail, and `until` accepting home, detail goes first, then list, leaving
  // home and the new route. An empty `until` removes everything below. If the new route itself
  // leaves the history, the lookup gives null and the loop ends.
  for (Route *below = routeBelow(route); below && !(until && until(below)); below = routeBelow(route)) {
    takeOut(below, QVariant(), Removal::Remove, true);
  }
  return route;
}

Route *Navigator::pushNamedAndRemoveUntil(const QString &name, const RoutePredicate &until, const QVariant &arguments) {
  Route *route = pushNamed(name, arguments);
  if (!route) return nullptr;
  // Reached only once the new page is pushed, so a name without a page leaves the history
  // unchanged.
  for (Route *below = routeBelow(route); below && !(until && until(below)); below = routeBelow(route)) {
    takeOut(below, QVariant(), Removal::Remove, true);
  }
  return route;
}

QCoro::Task<QVariant> Navigator::pushForResult(QWidget *page, RouteSettings settings) {
  Route *route = push(page, std::move(settings));
  if (!route) co_return QVariant();
  // Only the shared result is touched after the suspension; route and navigator may be gone.
  const OneShot<QVariant> result = route->result();
  co_return co_await result;
}

// Name and arguments are taken by value, so the coroutine owns them and does not depend on the
// caller's variables.
QCoro::Task<QVariant> Navigator::pushNamedForResult(QString name, QVariant arguments) {
  Route *route = pushNamed(name, arguments);
  if (!route) co_return QVariant();
  const OneShot<QVariant> result = route->result();
  co_return co_await result;
}

bool Navigator::pop(const QVariant &result) {
  Route *top = currentRoute();
  // The last route stays, whatever the caller asks. Route::canPop is not consulted here; that is
  // the job of maybePop.
  if (!top || m_history.size() <= 1) return false;
  takeOut(top, result, Removal::Pop, true);
  return true;
}

bool Navigator::maybePop(const QVariant &result) {
  if (m_popBlocked) return false;
  Route *top = currentRoute();
  if (!top) return false;
  // The refusing route is told, so it can react; a blocked navigator returns earlier and tells no
  // one.
  if (!top->canPop()) {
    top->notifyPopRefused();
    return false;
  }
  return pop(result);
}

bool Navigator::back() {
  if (m_backAction) {
    // A copy: the action may end the surface and this navigator with it.
    const std::function<void()> action = m_backAction;
    guarded("back action", [&] { action(); });
    return true;
  }
  return maybePop();
}

void Navigator::popUntil(const RoutePredicate &until) {
  // Stops at one route even if `until` rejects it; an empty `until` pops down to that one.
  while (m_history.size() > 1) {
    Route *top = currentRoute();
    if (until && until(top)) return;
    takeOut(top, QVariant(), Removal::Pop, true);
  }
}

void Navigator::removeRoute(Route *route, const QVariant &result) {
  if (!route || !route->m_active || route->m_navigator != this) return;
  // Taking out the current route counts as a pop, so observers get didPop; didRemove is for routes
  // below the top. Unlike pop, this can also take the last route and leave the history empty.
  takeOut(route, result, route == currentRoute() ? Removal::Pop : Removal::Remove, true);
}

bool Navigator::canPop() const { return m_history.size() > 1; }

Route *Navigator::pushPopup(RouteSettings settings, QWidget *popupWidget, std::function<void(const QVariant &)> close) {
  Route *previous = currentRoute();
  // The pop-up's widget is neither added to the stack nor deleted by retire; its owner keeps that
  // task.
  auto *route = new Route(RouteKind::Popup, std::move(settings), popupWidget, this);
  route->m_closePopup = std::move(close);
  route->m_active = true;
  m_history.append(route);
  const QList<RouteObserver *> observers = m_observers;
  for (RouteObserver *observer : observers) guarded("didPush", [&] { observer->didPush(route, previous); });
  Q_EMIT historyChanged();
  return route;
}

void Navigator::finishPopup(Route *route, const QVariant &result) {
  if (!route || !route->m_active || route->m_navigator != this) return;
  // The pop-up has already closed itself, so its close callback is not run.
  takeOut(route, result, route == currentRoute() ? Removal::Pop : Removal::Remove, false);
}

void Navigator::takeOut(Route *route, const QVariant &result, Removal how, bool closePopup) {
  const qsizetype index = m_history.indexOf(route);
  if (index < 0) return;
  Route *below = index > 0 ? m_history.at(index - 1) : nullptr;
  // The route leaves the history and turns inactive before any callback, so a nested request to
  // remove it finds nothing to do.
  m_history.removeAt(index);
  route->m_active = false;
  // Has to be read before removeWidget, which makes the stack choose another current page.
  const bool wasShown = route->isPage() && route->m_widget && route->m_widget == m_stack->currentWidget();
  if (route->isPage() && route->m_widget) {
    disconnect(route->m_widget, nullptr, this, nullptr);
    m_stack->removeWidget(route->m_widget);
    // removeWidget leaves the page a child of the stack, so it is hidden explicitly until its
    // deferred deletion.
    route->m_widget->hide();
  }
  showTopPage();
  // Focus goes back only when the visible page went; removing a covered page or a pop-up leaves it
  // alone.
  if (wasShown) returnFocus(currentPage());
  if (route->isPopup() && closePopup && route->m_closePopup) {
    guarded("pop-up close", [&] { route->m_closePopup(result); });
  }
  const QList<RouteObserver *> observers = m_observers;
  for (RouteObserver *observer : observers) {
    if (how == Removal::Pop) {
      guarded("didPop", [&] { observer->didPop(route, below); });
    } else {
      guarded("didRemove", [&] { observer->didRemove(route, below); });
    }
  }
  // Completed after the observers have been told and before deletion is scheduled, while the route
  // is still whole.
  route->complete(result);
  retire(route);
  Q_EMIT historyChanged();
}

void Navigator::retire(Route *route) {
  // Deferred: observers and the code that popped may still hold the route or the page.
  if (route->isPage() && route->m_widget) route->m_widget->deleteLater();
  route->deleteLater();
}

void Navigator::onPageDestroyed(QObject *page) {
  for (Route *route : std::as_const(m_history)) {
    // Compares addresses only: when destroyed is emitted, the widget part of the object is already
    // gone and must not be used.
    if (route->isPage() && route->m_widgetKey == page) {
      takeOut(route, QVariant(), route == currentRoute() ? Removal::Pop : Removal::Remove, false);
      // takeOut has changed the list being iterated, so the loop must end here.
      return;
    }
  }
}

// May be a pop-up, while currentPage gives the page shown beneath it.
Route *Navigator::currentRoute() const { return m_history.isEmpty() ? nullptr : m_history.last(); }

QWidget *Navigator::currentPage() const { return m_stack->currentWidget(); }

void Navigator::addObserver(RouteObserver *observer) {
  // Null and duplicates are ignored. Observers are held as plain pointers and are not owned, so
  // one must be removed before it is destroyed.
  if (observer && !m_observers.contains(observer)) m_observers.append(observer);
}

void Navigator::removeObserver(RouteObserver *observer) { m_observers.removeAll(observer); }

RoutePredicate Navigator::withName(const QString &name) {
  // Captures the name by value, so the predicate can outlive the caller's string.
  return [name](const Route *route) { return route && route->name() == name; };
}

RoutePredicate Navigator::isFirstRoute() {
  return [](const Route *route) { return route && route->isFirst(); };
}

}  // namespace veltro::kit
