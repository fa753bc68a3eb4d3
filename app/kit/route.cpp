/*
 * Ties a history entry to its widget and carries its result to whoever waits for it. The
 * constructor stores the route in a property of the widget, where Route::of finds it again from a
 * child widget. The result is settled once, by complete or at the latest by the destructor.
 */
#include "kit/route.h"

#include "kit/kit_log.h"
#include "kit/navigator.h"

#include <exception>

namespace veltro::kit {

namespace {
constexpr char kRouteProperty[] = "_kitRoute";
}

Route::Route(RouteKind kind, RouteSettings settings, QWidget *widget, Navigator *navigator)
    : QObject(navigator),
      m_kind(kind),
      m_settings(std::move(settings)),
      m_widget(widget),
      m_widgetKey(widget),
      m_navigator(navigator) {
  // The property holds a QPointer, so a widget that outlives its route yields null instead of a
  // dangling pointer.
  if (widget) widget->setProperty(kRouteProperty, QVariant::fromValue(QPointer<Route>(this)));
}

Route::~Route() {
  // Whoever awaits the result must not wait forever for a route that is gone.
  m_result.complete(QVariant());
}

Navigator *Route::navigator() const { return m_navigator.data(); }

bool Route::isCurrent() const { return m_active && m_navigator && m_navigator->currentRoute() == this; }

bool Route::isFirst() const {
  return m_active && m_navigator && !m_navigator->history().isEmpty() && m_navigator->history().first() == this;
}

void Route::notifyPopRefused() {
  if (!m_popRefused) return;
  // The handler is the page's code, and an exception from it must not travel on into the caller's
  // event handling.
  try {
    m_popRefused();
  } catch (const std::exception &e) {
    qCWarning(lcKit) << "pop refusal handler failed:" << e.what();
  } catch (...) {
    qCWarning(lcKit) << "pop refusal handler failed";
  }
}

void Route::complete(const QVariant &result) {
  if (m_result.isDone()) return;
  m_result.complete(result);
  Q_EMIT completed(result);
}

Route *Route::of(const QWidget *widget) {
  for (const QWidget *w = widget; w; w = w->parentWidget()) {
    const QVariant value = w->property(kRouteProperty);
    if (!value.isValid()) continue;
    // A null pointer here means that the route is gone, and the search goes on to an outer one.
    if (Route *route = value.value<QPointer<Route>>()) return route;
  }
  return nullptr;
}

}  // namespace veltro::kit
