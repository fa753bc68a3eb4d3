/*
 * Loads the external authorizations of the current account, fetches their details and submits
 * drafts, reporting through signals. A key of token, identity context and status filter decides
 * when the list must be loaded: sync compares it on account changes and selectStatusFilter on a
 * new filter, and both lead to reload. List and detail requests have separate generations, so a
 * newer request of one kind outdates the older one without disturbing the other. Detail and draft
 * answers also compare token and context before they take effect. attach starts following the
 * account.
 */
#include "eia/controllers/external_authorization_workspace_state.h"

#include "foundation/activity/activity_registry.h"

#include "foundation/log/logging.h"
#include "eia/models/external_authorization_texts.h"
#include "account/providers/auth_provider.h"
#include "api/api_exception.h"
#include "eia/services/eia_api.h"
#include "account/permission_gate.h"
#include "foundation/text/shared_texts.h"

namespace veltro::eia {
namespace {

VELTRO_LOG_AREA(lcExternalAuthorization, "ExternalAuthorization")

QString rowKey(const ExternalAuthorization &a) {
  // A positive id alone identifies the row, as "id:12". Otherwise number, title and subject name
  // form the key, with a control character between them so that "A" + "BC" and "AB" + "C" stay
  // different; the "no:" prefix keeps both kinds apart.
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
      // Title and status go through the text filter, and a placeholder stands in when it yields
      // nothing.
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
    : QObject(parent), m_auth(auth) {
  // A draft being typed is asked about by every way out of the window.
  ActivityRegistry::UnsavedInput unsaved;
  // Blanks alone do not count as a draft, and a draft the user gave up is no longer asked about.
  unsaved.unsaved = [this] {
    if (m_draftGivenUp) return false;
    return !m_draftTitle.trimmed().isEmpty() || !m_draftContent.trimmed().isEmpty() || !m_draftNote.trimmed().isEmpty();
  };
  // Giving up sets a flag and leaves the typed text in place.
  unsaved.discard = [this] { m_draftGivenUp = true; };
  ActivityRegistry::instance().registerUnsaved(this, std::move(unsaved));
}

ExternalAuthorizationWorkspaceState::~ExternalAuthorizationWorkspaceState() {
  // The registered callbacks capture this, so they must be removed before the object goes.
  // Advancing the generations then makes waiting list and detail requests return without touching
  // it.
  ActivityRegistry::instance().unregisterUnsaved(this);
  m_load.next();
  m_detail.next();
}

void ExternalAuthorizationWorkspaceState::attach() {
  if (m_attached) return;
  m_attached = true;
  // Account notifications are not forced, so one that leaves the key unchanged causes no reload.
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

// No key means not signed in. isSignedIn has checked that the token is present, which makes the
// dereference below valid.
std::optional<ExternalAuthorizationWorkspaceState::Key> ExternalAuthorizationWorkspaceState::currentKey() const {
  if (!isSignedIn()) return std::nullopt;
  // Inside an external authorization context the filter is not offered, so none is sent.
  return Key{*m_auth.sessionToken(), m_auth.currentIdentityContextId().value_or(QString()).trimmed(),
             isExternalAuthorizationContext() ? QString() : m_filter};
}

// Emits nothing itself; callers emit changed once their own fields are settled too.
void ExternalAuthorizationWorkspaceState::clear(const QString &title, const QString &message) {
  m_model.setEntries({});
  m_loading = false;
  m_emptyTitle = title;
  m_emptyMessage = message;
}

void ExternalAuthorizationWorkspaceState::sync(bool force) {
  const std::optional<Key> key = currentKey();
  if (!key) {
    m_load.next();
    m_detail.next();
    m_scope.cancelAll();
    m_scope.reset();
    // Forgetting the key makes signing in again with the same account load the list afresh.
    m_loadedKey.reset();
    clear(kit::texts::signInFirst(), QStringLiteral("登录后可查看当前账号拥有的外部授权。"));
    Q_EMIT changed();
    return;
  }
  if (!force && m_loadedKey == key) return;
  // When the filter alone differs, the old rows stay until the answer replaces them.
  if (m_loadedKey && (m_loadedKey->token != key->token || m_loadedKey->contextId != key->contextId)) {
    // Another account or context: the old list is not this one's, not even until the answer.
    m_model.setEntries({});
  }
  reload();
}

QCoro::Task<> ExternalAuthorizationWorkspaceState::selectStatusFilter(QString value) {
  if (value == m_filter) co_return;
  m_filter = std::move(value);
  // Emitted before any load, so the page learns of the new choice even when no request follows.
  Q_EMIT changed();
  const std::optional<Key> key = currentKey();
  // Inside an external authorization context the key's status is empty whatever the filter, so a
  // new filter value leaves the key equal and nothing is reloaded.
  if (key && m_loadedKey != key) co_await reload();
}

QCoro::Task<> ExternalAuthorizationWorkspaceState::reload() {
  const std::optional<Key> key = currentKey();
  if (!key) co_return;
  // Outdates any earlier load: if two overlap, the later call's answer is the one applied,
  // whichever arrives first.
  m_load.next();
  const async::Guard guard = m_load.guard();
  // Stored before the request, so an account notification during the load finds the same key and
  // does not start another. It also stays after a failure, so such a notification does not retry;
  // an explicit reload does.
  m_loadedKey = key;
  m_loading = true;
  m_emptyTitle.reset();
  m_emptyMessage.reset();
  Q_EMIT changed();
  try {
    const EiaApi api(account::AuthProvider::createApiService(key->token), m_scope);
    const ExternalAuthorizationListResponse list =
        co_await api.getExternalAuthorizations(key->status.isEmpty() ? std::nullopt : std::optional<QString>(key->status));
    // Returns without clearing m_loading, which now belongs to the newer load or was settled by
    // sync.
    if (!guard) co_return;
    const bool inContext = isExternalAuthorizationContext();
    const auto &user = m_auth.userInfo();
    const std::optional<qint64> currentId = user ? user->currentExternalAuthorizationId() : std::nullopt;
    m_model.setEntries(visibleExternalAuthorizationsForContext(list.items, currentId, inContext));
    m_loading = false;
    // Counts rows after the context filter, so an answer with items can still lead to an empty
    // text. The context case is tested first because the status filter is not applied there.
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
    // Authentication errors are left out of the log but still reach the page as title and message.
    if (dynamic_cast<const api::AuthException *>(&error) == nullptr) {
      qCDebug(lcExternalAuthorization).noquote()
          << externalAuthorizationApiErrorLogLine(QStringLiteral("加载授权列表"), error);
    }
    clear(externalAuthorizationLoadErrorTitle(&error), externalAuthorizationLoadErrorMessage(&error));
  } catch (...) {
    if (!guard) co_return;
    clear(externalAuthorizationLoadErrorTitle(nullptr), externalAuthorizationLoadErrorMessage(nullptr));
  }
  // Reached by success and failure alike, as long as this load is still the latest.
  Q_EMIT changed();
}

std::optional<qint64> ExternalAuthorizationWorkspaceState::currentAuthorizationId() const {
  const auto &user = m_auth.userInfo();
  return user ? user->currentExternalAuthorizationId() : std::nullopt;
}

QString ExternalAuthorizationWorkspaceState::currentScopeSummaryText() const {
  const auto &user = m_auth.userInfo();
  const std::optional<QString> summary = user ? user->currentExternalAuthorizationScopeSummaryOrNull() : std::nullopt;
  if (summary) {
    // A summary the text filter rejects falls through to the same advice as a missing one.
    if (std::optional<QString> safe = safeExternalAuthorizationText(*summary)) return *safe;
  }
  return QStringLiteral("请联系管理员确认授权范围");
}

bool ExternalAuthorizationWorkspaceState::isCurrent(const ExternalAuthorization &authorization) const {
  const std::optional<qint64> current = currentAuthorizationId();
  // The check for a positive id keeps an authorization whose id is 0 from matching a current id of
  // 0.
  return current && *current > 0 && authorization.id() == *current;
}

// Gives the detail, or nothing when signed out, outdated or failed. A message is emitted just for
// a failure that still concerns the current request: after asking for 5 and then 8, the answer or
// error for 5 is dropped silently.
QCoro::Task<std::optional<ExternalAuthorizationDetailResponse>> ExternalAuthorizationWorkspaceState::loadDetail(
    qint64 authorizationId) {
  const std::optional<Key> key = currentKey();
  if (!key) co_return std::nullopt;
  m_detail.next();
  const async::Guard guard = m_detail.guard();
  const auto stillKey = [this, &key] {
    const std::optional<Key> now = currentKey();
    // The status filter is left out on purpose of this comparison: changing it does not make an
    // open detail wrong.
    return now && now->token == key->token && now->contextId == key->contextId;
  };
  try {
    const EiaApi api(account::AuthProvider::createApiService(key->token), m_scope);
    ExternalAuthorizationDetailResponse detail = co_await api.getExternalAuthorizationDetail(authorizationId);
    // Another account or context, or a later detail asked for: this one is no longer shown.
    if (!guard || !stillKey()) co_return std::nullopt;
    co_return std::optional<ExternalAuthorizationDetailResponse>(std::move(detail));
  } catch (const api::ApiException &error) {
    if (!guard || !stillKey()) co_return std::nullopt;
    if (dynamic_cast<const api::AuthException *>(&error) == nullptr) {
      qCDebug(lcExternalAuthorization).noquote()
          << externalAuthorizationApiErrorLogLine(QStringLiteral("查看授权详情"), error);
    }
    Q_EMIT message(externalAuthorizationActionErrorText(&error, false));
  } catch (...) {
    if (!guard || !stillKey()) co_return std::nullopt;
    Q_EMIT message(externalAuthorizationActionErrorText(nullptr, false));
  }
  co_return std::nullopt;
}

bool ExternalAuthorizationWorkspaceState::canEnterDraft() const {
  const auto &user = m_auth.userInfo();
  return isSignedIn() && isExternalAuthorizationContext() &&
         account::permission_gate::canSubmitExternalAuthorizationDraft(user ? &*user : nullptr);
}

QString ExternalAuthorizationWorkspaceState::draftRestrictionMessage() const {
  const auto &user = m_auth.userInfo();
  return account::permission_gate::externalAuthorizationDraftRestrictionMessage(user ? &*user : nullptr);
}

QCoro::Task<> ExternalAuthorizationWorkspaceState::submitDraft() {
  // One submission at a time; a second call returns without a message.
  if (m_submitting) co_return;
  const std::optional<Key> key = currentKey();
  if (!key || !canEnterDraft()) {
    Q_EMIT message(draftRestrictionMessage());
    co_return;
  }
  // Tied to the object's lifetime and not to a generation, since m_submitting already keeps a
  // later call from overtaking this one.
  const async::Guard alive(this);
  m_submitting = true;
  Q_EMIT changed();
  const auto stillKey = [this, &key] {
    const std::optional<Key> now = currentKey();
    return now && now->token == key->token && now->contextId == key->contextId;
  };
  std::optional<QString> text;
  bool cleared = false;
  try {
    const EiaApi api(account::AuthProvider::createApiService(key->token), m_scope);
    const Json answer = co_await api.submitExternalAuthorizationDraft(m_draftContent, m_draftNote, m_draftTitle);
    if (!alive) co_return;
    // Only the booleans themselves count, as the service writes them.
    const auto flag = [&answer](const char *name) {
      if (!answer.is_object()) return std::optional<bool>();
      const auto it = answer.find(name);
      // A value of another type counts as absent, so the string "false" under "enabled" is not a
      // refusal.
      return it == answer.end() || !it->is_boolean() ? std::optional<bool>() : std::optional<bool>(it->get<bool>());
    };
    // Absent flags count as accepted: {} or {"enabled": true} is a success, while {"enabled":
    // false} or either spelling of the migration flag set to true is not. A refused draft keeps
    // its text because cleared stays false.
    if (flag("enabled") == std::optional<bool>(false) || flag("migrationRequired") == std::optional<bool>(true) ||
        flag("migration_required") == std::optional<bool>(true)) {
      text = QStringLiteral("草稿未提交，请稍后重试");
    } else {
      text = QStringLiteral("草稿已提交到待审核区");
      cleared = true;
    }
  } catch (const api::ApiException &error) {
    if (!alive) co_return;
    if (dynamic_cast<const api::AuthException *>(&error) == nullptr) {
      qCDebug(lcExternalAuthorization).noquote()
          << externalAuthorizationApiErrorLogLine(QStringLiteral("提交授权草稿"), error);
    }
    text = externalAuthorizationActionErrorText(&error, true);
  } catch (...) {
    if (!alive) co_return;
    text = externalAuthorizationActionErrorText(nullptr, true);
  }
  // Reset before the account check, since a switch during the request must not leave the page
  // stuck in submitting.
  m_submitting = false;
  // The answer of another account or context says nothing about this one's draft.
  if (stillKey()) {
    if (cleared) {
      m_draftTitle.clear();
      m_draftContent.clear();
      m_draftNote.clear();
      Q_EMIT draftCleared();
    }
    if (text) Q_EMIT message(*text);
  }
  Q_EMIT changed();
}

}  // namespace veltro::eia
