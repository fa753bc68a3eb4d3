#pragma once
// One entry of a navigator's history: a page shown in the navigator's stack, or a pop-up (dialog,
// bottom sheet, menu) drawn over it by whoever opened it and registered here so that the history,
// its observers and a back action see it.

#include "kit/one_shot.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>

namespace veltro::kit {

class Navigator;

struct RouteSettings {
  QString name;                        // as pushed, e.g. "/file-viewer/42"; empty for anonymous pages
  QVariant arguments;                  // what the caller passed along
  QString pattern;                     // the registered pattern that matched, e.g. "/file-viewer/<id>"
  QHash<QString, QString> parameters;  // the trailing parameter, e.g. {"id": "42"}

  [[nodiscard]] QString parameter(const QString &key) const { return parameters.value(key); }
};

enum class RouteKind { Page, Popup };

class Route : public QObject {
  Q_OBJECT

 public:
  ~Route() override;

  [[nodiscard]] RouteKind kind() const { return m_kind; }
  [[nodiscard]] bool isPopup() const { return m_kind == RouteKind::Popup; }
  [[nodiscard]] bool isPage() const { return m_kind == RouteKind::Page; }
  [[nodiscard]] const RouteSettings &settings() const { return m_settings; }
  [[nodiscard]] QString name() const { return m_settings.name; }
  [[nodiscard]] QVariant arguments() const { return m_settings.arguments; }
  // The page widget, or the pop-up's widget when its opener gave one.
  [[nodiscard]] QWidget *widget() const { return m_widget; }
  [[nodiscard]] Navigator *navigator() const;

  // In the navigator's history / on top of it / at its bottom.
  [[nodiscard]] bool isActive() const { return m_active; }
  [[nodiscard]] bool isCurrent() const;
  [[nodiscard]] bool isFirst() const;

  // A route that refuses maybePop (a back button, Esc, a barrier click) stays; the refusal handler
  // then runs, e.g. to ask whether a draft should be saved and pop afterwards. pop() always pops.
  void setCanPop(bool canPop) { m_canPop = canPop; }
  [[nodiscard]] bool canPop() const { return m_canPop; }
  void setPopRefusedHandler(std::function<void()> handler) { m_popRefused = std::move(handler); }
  void notifyPopRefused();

  [[nodiscard]] bool isCompleted() const { return m_result.isDone(); }
  // Awaitable result: resumes with the value the route was popped with (invalid when none, or when
  // the navigator was destroyed), even if the route object is gone by then.
  [[nodiscard]] OneShot<QVariant> result() const { return m_result; }

  // The route whose page or pop-up contains the widget (nearest), or null.
  [[nodiscard]] static Route *of(const QWidget *widget);

 Q_SIGNALS:
  void completed(const QVariant &result);

 private:
  friend class Navigator;
  Route(RouteKind kind, RouteSettings settings, QWidget *widget, Navigator *navigator);
  void complete(const QVariant &result);

  RouteKind m_kind;
  RouteSettings m_settings;
  QPointer<QWidget> m_widget;
  const QObject *m_widgetKey = nullptr;  // identifies the page in its destroyed() signal
  QPointer<Navigator> m_navigator;
  bool m_active = false;
  bool m_canPop = true;
  std::function<void()> m_popRefused;
  std::function<void(const QVariant &)> m_closePopup;
  OneShot<QVariant> m_result;
};

}  // namespace veltro::kit

Q_DECLARE_METATYPE(QPointer<veltro::kit::Route>)
