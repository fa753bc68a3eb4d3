#include "shell/screens/session_return.h"

#include "app_context.h"
#include "foundation/async/clock.h"
#include "foundation/async/guarded.h"
#include "account/providers/auth_provider.h"
#include "account/screens/account_routes.h"
#include "kit/navigator.h"
#include "shell/screens/app_routes.h"
#include "shell/widgets/shell_log.h"

#include <QTimer>

namespace veltro::shell {

namespace {

// The route property that names how a page opens again: {"screen", "arguments"}.
constexpr char kReopenProperty[] = "veltro.reopen";

QString phoneOf(const account::AuthProvider &auth) {
  return auth.userInfo() ? auth.userInfo()->phonenum().trimmed() : QString();
}

QString contextOf(const account::AuthProvider &auth) {
  return auth.currentIdentityContextId().value_or(QString()).trimmed().toLower();
}

// A page's arguments for the new sign-in: the ended one's token, where they carry it, becomes the
// new one (same account and identity context, so nothing else of them changes).
QVariant withToken(const QVariant &value, const QString &expired, const QString &current) {
  if (expired.isEmpty()) return value;
  switch (value.typeId()) {
    case QMetaType::QString:
      return value.toString() == expired ? QVariant(current) : value;
    case QMetaType::QStringList: {
      QStringList list = value.toStringList();
      for (QString &item : list) {
        if (item == expired) item = current;
      }
      return list;
    }
    case QMetaType::QVariantList: {
      QVariantList list = value.toList();
      for (QVariant &item : list) item = withToken(item, expired, current);
      return list;
    }
    case QMetaType::QVariantMap: {
      QVariantMap map = value.toMap();
      for (QVariant &item : map) item = withToken(item, expired, current);
      return map;
    }
    default:
      return value;
  }
}

bool isApplicationRoute(const QString &name) {
  return name.startsWith(u'/') && name != u"/" && decideAppRoute(name).page != AppRouteDecision::Page::home;
}

}  // namespace

SessionReturn::SessionReturn(AppContext &context, kit::Navigator *navigator, QObject *parent)
    : QObject(parent), m_context(context), m_navigator(navigator) {
  account::AuthProvider &auth = context.auth();
  connect(&auth.session(), &account::SessionState::sessionExpiring, this, &SessionReturn::onExpiring);
  connect(&auth.session(), &account::SessionState::sessionExpired, this, &SessionReturn::onExpired);
  connect(&auth, &account::AuthProvider::changed, this, &SessionReturn::onAccountChanged);
}

SessionReturn::~SessionReturn() = default;

void SessionReturn::keepPlace(QObject *owner, const QString &key, Capture capture, Restore restore) {
  if (!owner) return;
  m_keepers.append(Keeper{owner, key, std::move(capture), std::move(restore)});
  connect(owner, &QObject::destroyed, this, [this, owner] {
    m_keepers.removeIf([owner](const Keeper &keeper) { return !keeper.owner || keeper.owner == owner; });
  });
  // The home comes after the sign-in settled (its readiness check): its place is waiting for it.
  if (m_pending && m_pending->reopened) handPlaces();
}

void SessionReturn::noteOpenedScreen(kit::Route *route, const QString &screen, const QVariant &arguments) {
  if (!route || !route->isPage() || !isPlain(arguments)) return;
  route->setProperty(kReopenProperty, QVariantMap{{QStringLiteral("screen"), screen},
                                                  {QStringLiteral("arguments"), arguments}});
}

bool SessionReturn::isPlain(const QVariant &value) {
  switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QString:
      return true;
    case QMetaType::QStringList:
      return true;
    case QMetaType::QVariantList:
      for (const QVariant &item : value.toList()) {
        if (!isPlain(item)) return false;
      }
      return true;
    case QMetaType::QVariantMap:
      for (const QVariant &item : value.toMap()) {
        if (!isPlain(item)) return false;
      }
      return true;
    default:
      return false;
  }
}

QList<SessionReturn::NotedRoute> SessionReturn::pendingRoutes() const {
  return m_pending ? m_pending->routes : QList<NotedRoute>();
}

QVariantMap SessionReturn::pendingPlace(const QString &key) const {
  return m_pending ? m_pending->places.value(key) : QVariantMap();
}

QList<SessionReturn::NotedRoute> SessionReturn::noteRoutes() const {
  QList<NotedRoute> routes;
  if (!m_navigator) return routes;
  const QList<kit::Route *> history = m_navigator->history();
  for (int i = 1; i < history.size(); ++i) {
    const kit::Route *route = history.at(i);
    if (route->isPopup()) continue;  // dialogs and sheets belong to the page under them
    const QVariantMap reopen = route->property(kReopenProperty).toMap();
    if (!reopen.isEmpty()) {
      routes.append({QString(), reopen.value(QStringLiteral("screen")).toString(),
                     reopen.value(QStringLiteral("arguments"))});
    } else if (isApplicationRoute(route->name())) {
      routes.append({route->name(), QString(), QVariant()});
    } else {
      // A page that only its opener can make again: the pages above it came from it.
      break;
    }
  }
  return routes;
}

void SessionReturn::onExpiring(const account::SessionExpiry &expiry) {
  const QString context = expiry.contextId.trimmed().toLower();
  // Expired again before anything was given back: the first note still says where the user was.
  if (m_pending && !m_pending->reopened && m_pending->phone == expiry.phone && m_pending->contextId == context) return;
  Note note;
  note.phone = expiry.phone.trimmed();
  note.contextId = context;
  note.expiredToken = m_context.auth().sessionToken().value_or(QString());
  note.routes = noteRoutes();
  for (const Keeper &keeper : std::as_const(m_keepers)) {
    if (!keeper.owner || !keeper.capture) continue;
    const QVariantMap place = keeper.capture();
    if (!place.isEmpty()) note.places.insert(keeper.key, place);
  }
  m_pending = std::move(note);
  qCDebug(lcShell).noquote() << QStringLiteral("Session expired; %1 page(s) and %2 place(s) noted")
                                    .arg(m_pending->routes.size())
                                    .arg(m_pending->places.size());
}

void SessionReturn::onExpired(const account::SessionExpiry &expiry) {
  // After the turn in which the session ended: what closes the pages of an ended identity (the
  // member messages shell, right after it) has run by then and does not take the sign-in with it.
  const QString phone = expiry.phone;
  QTimer::singleShot(0, this, [this, phone] {
    kit::Navigator *navigator = m_navigator.data();
    if (!navigator || m_context.auth().hasUsableSession()) return;
    // Pages and pop-ups of the ended session go, so the welcome page and the sign-in over it show;
    // what they held was kept when the expiry was announced.
    navigator->popUntil(kit::Navigator::isFirstRoute());
    account::SignInDialogRequest request;
    request.options.notice = QString::fromUtf16(account::SessionState::kSessionExpiredText);
    if (!phone.isEmpty()) request.options.initialPhone = phone;
    async::runDetached(lcShell, m_context.openScreen(account::routes::kSignInDialog, navigator->currentPage(),
                                                     QVariant::fromValue(request)));
  });
}

void SessionReturn::onAccountChanged() {
  if (!m_pending) return;
  const account::AuthProvider &auth = m_context.auth();
  // A sign-out (no failure text) ends the way back; a failed sign-in attempt does not.
  if (auth.status() == account::AuthStatus::unauthenticated && !auth.errorMessage()) {
    m_pending.reset();
    return;
  }
  if (!auth.hasUsableSession() || !auth.isIdentityContextReady()) return;
  if (phoneOf(auth) != m_pending->phone || m_pending->phone.isEmpty()) {
    m_pending.reset();  // another account
    return;
  }
  if (!auth.hasLoadedOrganizationWorkspaces() || auth.isLoadingOrganizationWorkspaces() ||
      auth.identity().isRefreshingIdentityContext()) {
    return;  // the workspace is still being settled (the remembered organization entered)
  }
  if (contextOf(auth) != m_pending->contextId) {
    // Settled in another identity context; while the organization is still to be chosen, the user
    // may yet choose the one they were in.
    if (!auth.requiresOrganizationChoice()) m_pending.reset();
    return;
  }
  if (!m_pending->reopened) {
    m_pending->reopened = true;
    // Not inside the account state's announcement: the pages made now read it and listen to it.
    QTimer::singleShot(0, this, [this] {
      if (!m_pending || !m_pending->reopened) return;
      reopen();
      m_pending->routesOpened = true;
      handPlaces();
    });
    async::Clock &clock = m_clock ? *m_clock : m_context.clock();
    async::runDetached(lcShell, [](QPointer<SessionReturn> self, async::Clock &clock, quint64 serial) -> QCoro::Task<> {
      co_await clock.sleep(std::chrono::milliseconds(kPlaceWaitMs));
      if (self && self->m_pending && self->m_pending->reopened && serial == self->m_returns) self->m_pending.reset();
    }(this, clock, ++m_returns));
    return;
  }
  handPlaces();
}

void SessionReturn::reopen() {
  const QList<NotedRoute> routes = m_pending->routes;
  const QString expired = std::exchange(m_pending->expiredToken, QString());
  const QString current = m_context.auth().sessionToken().value_or(QString());
  kit::Navigator *navigator = m_navigator.data();
  if (!navigator) return;
  for (const NotedRoute &route : routes) {
    if (!route.routeName.isEmpty()) {
      navigator->pushNamed(route.routeName);
    } else if (m_context.hasScreen(route.screen)) {
      // Openers push their page before their first wait, so the next one opens over it.
      async::runDetached(lcShell, m_context.openScreen(route.screen, navigator->currentPage(),
                                                       withToken(route.arguments, expired, current)));
    }
  }
}

void SessionReturn::handPlaces() {
  if (!m_pending) return;
  // A copy: a restored place may open a page that keeps a place of its own.
  const QList<Keeper> keepers = m_keepers;
  for (const Keeper &keeper : keepers) {
    if (!keeper.owner || !keeper.restore) continue;
    const auto place = m_pending->places.constFind(keeper.key);
    if (place == m_pending->places.constEnd()) continue;
    const QVariantMap given = place.value();
    m_pending->places.remove(keeper.key);
    keeper.restore(given);
    if (!m_pending) return;
  }
  // A keeper that came before the pages were opened again (a home built at once) does not end the
  // note: the pages still have to open.
  if (m_pending->routesOpened && m_pending->places.isEmpty()) m_pending.reset();
}

}  // namespace veltro::shell
