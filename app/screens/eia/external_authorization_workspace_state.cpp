/*
 * Keeps the list of external authorizations in step with the signed-in account, the identity
 * context and the chosen status filter. Those three form a Key; sync() compares the current Key
 * with the one last loaded and calls reload() when they differ, and selectStatusFilter() does the
 * same for the filter. reload() fetches the list, fills the row model and sets the empty or error
 * texts, with changed() telling the view to read the state again. A Guard from m_load ties an
 * answer to the newest load, so a late one is dropped.
 */
#include "screens/eia/external_authorization_workspace_state.h"

#include "foundation/log/logging.h"
#include "models/eia/external_authorization_texts.h"
#include "providers/account/auth_provider.h"
#include "services/api/api_exception.h"
#include "services/eia/eia_api.h"

namespace veltro::eia {
namespace {

VELTRO_LOG_AREA(lcExternalAuthorization, "ExternalAuthorization")

QString rowKey(const ExternalAuthorization &a) {
  // A positive id alone names the row: id 7 gives "id:7". Without one, number, title and subject
  // name stand in, joined by the unit separator so that "ab" + "c" and "a" + "bc" stay different
  // keys.
  if (a.id() > 0) return QStringLiteral("id:") + QString::number(a.id());
  return QStringLiteral("no:") + a.authorizationNo() + u'\x1f' + a.title() + u'\x1f' + a.subject().subjectName();
}

}  // namespace

ExternalAuthorizationModel::ExternalAuthorizationModel(QObject *parent)
    : kit::KeyedListModel<ExternalAuthorization>(rowKey, parent) {}

QVariant ExternalAuthorizationModel::data(const QModelIndex &index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const ExternalAuthorization &a = entry(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
      return safeExternalAuthorizationText(a.displayTitle()).value_or(QStringLiteral("外部授权"));
    case StatusLabelRole:
      return safeExternalAuthorizationText(a.displayStatusLabel()).value_or(QStringLiteral("状态待确认"));
    case IdRole:
      return a.id();
    default:
      return KeyedListModel::data(index, role);
  }
}

QHash<int, QByteArray> ExternalAuthorizationModel::roleNames() const {
  QHash<int, QByteArray> names = QAbstractListModel::roleNames();
  names.insert(TitleRole, "title");
  names.insert(StatusLabelRole, "statusLabel");
  names.insert(IdRole, "authorizationId");
  return names;
}

ExternalAuthorizationWorkspaceState::ExternalAuthorizationWorkspaceState(account::AuthProvider &auth, QObject *parent)
    : QObject(parent), m_auth(auth) {}

// Expires the guards of loads still waiting, so a coroutine resumed later returns before it
// touches members that are gone.
ExternalAuthorizationWorkspaceState::~ExternalAuthorizationWorkspaceState() { m_load.next(); }

void ExternalAuthorizationWorkspaceState::attach() {
  if (m_attached) return;
  m_attached = true;
  // Connected once only, thanks to m_attached; a second connection would run sync() twice for each
  // account change.
  connect(&m_auth, &account::AuthProvider::changed, this, [this] { sync(false); });
  sync(true);
}

bool ExternalAuthorizationWorkspaceState::isSignedIn() const {
  const std::optional<QString> &token = m_auth.sessionToken();
  return m_auth.status() == account::AuthStatus::authenticated && token && !token->trimmed().isEmpty();
}

bool ExternalAuthorizationWorkspaceState::isExternalAuthorizationContext() const {
  const auto &user = m_auth.userInfo();
  return user && user->isExternalAuthorizationContext();
}

std::optional<ExternalAuthorizationWorkspaceState::Key> ExternalAuthorizationWorkspaceState::currentKey() const {
  // No key means signed out. A blank token counts as signed out too, which also makes the
  // dereference of the token below valid.
  if (!isSignedIn()) return std::nullopt;
  // Inside an external authorization context the filter is not offered, so none is sent.
  return Key{*m_auth.sessionToken(), m_auth.currentIdentityContextId().value_or(QString()).trimmed(),
             isExternalAuthorizationContext() ? QString() : m_filter};
}

void ExternalAuthorizationWorkspaceState::clear(const QString &title, const QString &message) {
  m_model.setEntries({});
  m_loading = false;
  m_emptyTitle = title;
  m_emptyMessage = message;
}

void ExternalAuthorizationWorkspaceState::sync(bool force) {
  const std::optional<Key> key = currentKey();
  if (!key) {
    // Guards expire before the requests are cancelled, so a load that ends through the
    // cancellation cannot write its error over the sign-in text set below.
    m_load.next();
    m_scope.cancelAll();
    m_scope.reset();
    m_loadedKey.reset();
    clear(QStringLiteral("请先登录"), QStringLiteral("登录后可查看当前账号拥有的外部授权。"));
    Q_EMIT changed();
    return;
  }
  // The provider's changed() also fires for things outside the Key; an equal Key means the list is
  // already loaded or on its way.
  if (!force && m_loadedKey == key) return;
  if (m_loadedKey && (m_loadedKey->token != key->token || m_loadedKey->contextId != key->contextId)) {
    // Another account or context: the old list is not this one's, not even until the answer.
    m_model.setEntries({});
  }
  reload();
}

QCoro::Task<> ExternalAuthorizationWorkspaceState::selectStatusFilter(QString value) {
  if (value == m_filter) co_return;
  m_filter = std::move(value);
  Q_EMIT changed();
  const std::optional<Key> key = currentKey();
  // In an external authorization context the Key's status stays empty whatever the filter is, so
  // choosing another value there changes m_filter but sends no request.
  if (key && m_loadedKey != key) co_await reload();
}

QCoro::Task<> ExternalAuthorizationWorkspaceState::reload() {
  const std::optional<Key> key = currentKey();
  if (!key) co_return;
  // Outdates the load before this one. Its request is not cancelled here; its answer fails the
  // guard check and is ignored.
  m_load.next();
  const async::Guard guard = m_load.guard();
  // Set before the first wait, so a sync(false) during the request finds an equal Key and starts
  // no second one. It stays set after a failure, and a retry then needs reload() or sync(true).
  m_loadedKey = key;
  m_loading = true;
  m_emptyTitle.reset();
  m_emptyMessage.reset();
  Q_EMIT changed();
  try {
    const EiaApi api(account::AuthProvider::createApiService(key->token), m_scope);
    const ExternalAuthorizationListResponse list =
        co_await api.getExternalAuthorizations(key->status.isEmpty() ? std::nullopt : std::optional<QString>(key->status));
    if (!guard) co_return;
    const bool inContext = isExternalAuthorizationContext();
    const auto &user = m_auth.userInfo();
    const std::optional<qint64> currentId = user ? user->currentExternalAuthorizationId() : std::nullopt;
    m_model.setEntries(visibleExternalAuthorizationsForContext(list.items, currentId, inContext));
    m_loading = false;
    if (m_model.rowCount() == 0) {
      if (inContext) {
        m_emptyTitle = QStringLiteral("当前暂无可显示的授权");
        m_emptyMessage = QStringLiteral("请联系管理员确认授权是否已生效。");
      } else if (!key->status.isEmpty()) {
        m_emptyTitle = QStringLiteral("当前状态暂无记录");
        m_emptyMessage = QStringLiteral("切换状态筛选可查看其他授权。");
      } else {
        m_emptyTitle = QStringLiteral("暂无外部授权");
        m_emptyMessage = QStringLiteral("授权生效后会显示在这里。");
      }
    }
  } catch (const api::ApiException &error) {
    if (!guard) co_return;
    // Authentication failures get no log line but still reach the user through clear().
    if (dynamic_cast<const api::AuthException *>(&error) == nullptr) {
      qCDebug(lcExternalAuthorization).noquote()
          << externalAuthorizationApiErrorLogLine(QStringLiteral("加载授权列表"), error);
    }
    clear(externalAuthorizationLoadErrorTitle(&error), externalAuthorizationLoadErrorMessage(&error));
  } catch (...) {
    if (!guard) co_return;
    clear(externalAuthorizationLoadErrorTitle(nullptr), externalAuthorizationLoadErrorMessage(nullptr));
  }
  Q_EMIT changed();
}

}  // namespace veltro::eia
