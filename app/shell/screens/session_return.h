#pragma once
// The way back after the service ended the sign-in. When the session expires (the account state's
// sessionExpiring, while every page is still open) it notes where the user was: the pages of the
// root navigator that open again by name (the application's routes, and the screens the context
// opened by name with plain arguments) and the places that pages keep with it (the home's tab).
// Once the session has ended it closes those pages and pop-ups, so that the welcome page shows, and
// opens the sign-in over it with "登录已过期，请重新登录" and the account's phone number.
//
// When the same account is signed in again in the same identity context and its workspace list is
// settled, the noted pages open again in their order and each place keeper is handed its place (at
// once, when the keeper comes later, as the home does after its readiness check). Another account,
// a settled other identity context or a sign-out drops the note. Nothing is kept on disk.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace veltro {
class AppContext;
}
namespace veltro::account {
struct SessionExpiry;
}
namespace veltro::async {
class Clock;
}
namespace veltro::kit {
class Navigator;
class Route;
}  // namespace veltro::kit

namespace veltro::shell {

class SessionReturn : public QObject {
  Q_OBJECT

 public:
  using Capture = std::function<QVariantMap()>;
  using Restore = std::function<void(const QVariantMap &place)>;

  // A route noted at the expiry: an application route name, or a screen name with its arguments.
  struct NotedRoute {
    QString routeName;
    QString screen;
    QVariant arguments;
  };

  SessionReturn(AppContext &context, kit::Navigator *navigator, QObject *parent = nullptr);
  ~SessionReturn() override;

  // A part of a page that can say where the user is in it and go back there: a small map of plain
  // values (the tab, the open device's id, the chosen conversation). `capture` is asked at the
  // expiry; `restore` gets that place back once the same sign-in returned, at once when the keeper
  // comes after the return (a reopened page, a page its restored opener made again). One place per
  // key: the first keeper of the key that comes takes it. Ends with `owner`.
  void keepPlace(QObject *owner, const QString &key, Capture capture, Restore restore);

  // Marks a page route that `screen` opened with `arguments` (AppContext::openScreen): it opens
  // again by that name. Only plain arguments are kept; a callback or an object belongs to the
  // pages of the session that made it.
  static void noteOpenedScreen(kit::Route *route, const QString &screen, const QVariant &arguments);
  // Strings, numbers, truth values, null, and lists and maps of those.
  [[nodiscard]] static bool isPlain(const QVariant &value);

  // How long after the return the places wait for their keepers: a page that has not come back by
  // then was not made again, and a page opened later is not sent to a place of the ended sign-in.
  static constexpr int kPlaceWaitMs = 30000;
  // The clock that wait runs on: the context's, unless a test gives its own.
  void setClock(async::Clock *clock) { m_clock = clock; }

  // The note of the last expiry, until it is given back or dropped.
  [[nodiscard]] bool isPending() const { return m_pending.has_value(); }
  [[nodiscard]] QList<NotedRoute> pendingRoutes() const;
  [[nodiscard]] QVariantMap pendingPlace(const QString &key) const;

 private:
  struct Keeper {
    QPointer<QObject> owner;
    QString key;
    Capture capture;
    Restore restore;
  };
  struct Note {
    QString phone;
    QString contextId;  // lower-cased
    // The ended sign-in's token, in memory until the pages opened with it open again with the new one.
    QString expiredToken;
    QList<NotedRoute> routes;
    QHash<QString, QVariantMap> places;
    bool reopened = false;
    bool routesOpened = false;
  };

  void onExpiring(const account::SessionExpiry &expiry);
  void onExpired(const account::SessionExpiry &expiry);
  void onAccountChanged();
  [[nodiscard]] QList<NotedRoute> noteRoutes() const;
  void reopen();
  void handPlaces();

  AppContext &m_context;
  QPointer<kit::Navigator> m_navigator;
  QList<Keeper> m_keepers;
  std::optional<Note> m_pending;
  quint64 m_returns = 0;
  async::Clock *m_clock = nullptr;
};

}  // namespace veltro::shell
