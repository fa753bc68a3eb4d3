/*
 * Keeps the review page's project list bound to the signed-in token and identity context, and runs
 * the polling, upload and result opening that depend on that binding. AuthProvider changes enter
 * through syncAuthState, which drops the old binding's work and loads the new list through
 * requestProjects. An applied list sets the rows, decides whether polling runs and may open the
 * report named in the route. The coroutines copy token and context before they wait and compare
 * them again before touching state, so late answers for another account are ignored. attach must
 * be called once to start it.
 */
#include "eia/controllers/eia_review_screen_state.h"

#include "foundation/crypto/uuid.h"
#include "eia/models/eia_review_links.h"
#include "account/providers/auth_provider.h"
#include "api/api_exception.h"
#include "eia/services/eia_api.h"
#include "account/permission_gate.h"

#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>

namespace veltro::eia {

namespace {

const QString kLoadFailed = QStringLiteral("智审项目加载失败，请重试");
const QString kUploadFailed = QStringLiteral("上传失败，请稍后重试");
const QString kOpenFailed = QStringLiteral("无法打开审核结果，请稍后重试");

// Reads project_id from what follows the first '?', percent-decoded and trimmed:
// "/eia?project_id=%2042" gives "42". A route without a query or without that key gives an empty
// string, which openSharedReport takes as nothing to open.
QString projectIdOfRoute(const QString &routeName) {
  const qsizetype q = routeName.indexOf(u'?');
  if (q < 0) return {};
  return QUrlQuery(routeName.mid(q + 1)).queryItemValue(QStringLiteral("project_id"), QUrl::FullyDecoded).trimmed();
}

}  // namespace

// ---- model ----

EiaReviewProjectModel::EiaReviewProjectModel(QObject *parent)
    : kit::KeyedListModel<EiaReviewProject>([](const EiaReviewProject &p) { return p.id; }, parent) {}

QVariant EiaReviewProjectModel::data(const QModelIndex &index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const EiaReviewProject &p = entry(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case NameRole:
      // A name made of blanks gets the placeholder, while any other name is returned untrimmed.
      return p.projectName.trimmed().isEmpty() ? QStringLiteral("未命名智审项目") : p.projectName;
    case StatusRole:
      return p.statusLabel;
    case ProgressRole:
      return p.progress();
    case ProgressTextRole:
      return p.progressText();
    case UploadTimeRole:
      return formatEiaReviewTime(p.uploadTimestamp);
    case ActiveRole:
      return p.isActive();
    default:
      return KeyedListModel::data(index, role);
  }
}

QHash<int, QByteArray> EiaReviewProjectModel::roleNames() const {
  QHash<int, QByteArray> names = QAbstractListModel::roleNames();
  names.insert(NameRole, "name");
  names.insert(StatusRole, "status");
  names.insert(ProgressRole, "progress");
  names.insert(ProgressTextRole, "progressText");
  names.insert(UploadTimeRole, "uploadTime");
  names.insert(ActiveRole, "active");
  return names;
}

// ---- state ----

EiaReviewScreenState::EiaReviewScreenState(account::AuthProvider &auth, async::Clock &clock,
                                           EiaReviewInitialTab initialTab, QString routeName, QObject *parent)
    : QObject(parent), m_auth(auth), m_clock(clock), m_initialTab(initialTab), m_routeName(std::move(routeName)) {}

// Advancing both generations makes the guards held by suspended coroutines test false, so they
// return without reading members that no longer exist.
EiaReviewScreenState::~EiaReviewScreenState() {
  m_life.next();
  m_poll.next();
}

void EiaReviewScreenState::attach() {
  if (m_attached) return;
  m_attached = true;
  connect(&m_auth, &account::AuthProvider::changed, this, &EiaReviewScreenState::syncAuthState);
  // The account may already be signed in, in which case no change signal would come to start the
  // first load.
  syncAuthState();
}

bool EiaReviewScreenState::canStartReview() const {
  const auto &user = m_auth.userInfo();
  return account::permission_gate::canStartEiaReviewProject(user ? &*user : nullptr);
}

// A missing or blank context id becomes "personal", so switching between those forms does not look
// like a change of binding.
QString EiaReviewScreenState::normalizedContextId() const {
  const QString id = m_auth.currentIdentityContextId().value_or(QString()).trimmed();
  return id.isEmpty() ? QStringLiteral("personal") : id;
}

// A missing token on either side counts as no match, so two signed-out states are not the same
// binding and an answer arriving after sign-out is dropped.
bool EiaReviewScreenState::bindingIs(const std::optional<QString> &token, const QString &contextId) const {
  return m_token && token && *m_token == *token && m_contextId == contextId;
}

int EiaReviewScreenState::activeCount() const {
  int count = 0;
  for (const EiaReviewProject &p : m_projects.entries()) count += p.isActive() ? 1 : 0;
  return count;
}

QString EiaReviewScreenState::headerText() const {
  const int total = m_projects.rowCount();
  // The syncing text is limited to an empty list; a reload with rows present keeps the counts, for
  // example 5 rows with 2 active read "5 个 · 2 个审核中".
  if (m_loading && total == 0) return QStringLiteral("正在同步");
  const int active = activeCount();
  if (active > 0) return QStringLiteral("%1 个 · %2 个审核中").arg(total).arg(active);
  return QStringLiteral("%1 个").arg(total);
}

std::optional<EiaReviewProject> EiaReviewScreenState::project(const QString &id) const {
  const int row = m_projects.rowOf(id);
  if (row < 0) return std::nullopt;
  return m_projects.entry(row);
}

void EiaReviewScreenState::syncAuthState() {
  const std::optional<QString> token = m_auth.sessionToken();
  const bool signedIn = m_auth.status() == account::AuthStatus::authenticated && token && !token->isEmpty();
  if (!signedIn) {
    // Taken before the fields are reset, so repeated notifications while signed out do not emit
    // changed again.
    const bool wasBound = m_token.has_value() || m_loading || m_uploading || m_projects.rowCount() > 0;
    m_gate.invalidate();
    m_scope.cancelAll();
    m_scope.reset();
    m_token.reset();
    m_contextId = QStringLiteral("personal");
    m_initialUploadScheduled = false;
    stopPolling();
    m_projects.setEntries({});
    m_errorText.reset();
    m_loading = false;
    // An upload still waiting fails its binding check and will not clear this flag itself.
    m_uploading = false;
    if (wasBound) Q_EMIT changed();
    return;
  }
  const QString contextId = normalizedContextId();
  if (!m_token || *m_token != *token || m_contextId != contextId) {
    stopPolling();
    m_token = token;
    m_contextId = contextId;
    // Must come before requestProjects, because the gate refuses a new load while an earlier one
    // is running. The new token and context are already stored, as requestProjects copies them for
    // its own checks.
    m_gate.invalidate();
    // Whatever the previous binding still waits for is of no use now.
    m_scope.cancelAll();
    m_scope.reset();
    m_projects.setEntries({});
    m_errorText.reset();
    m_loading = true;
    m_uploading = false;
    Q_EMIT changed();
    requestProjects(true, false);
  }
  // Checked on each sync, not just on a new binding, since permission may arrive later with the
  // user info. The flag is reset at sign-out alone, so a context switch does not ask for the sheet
  // twice. The zero timer lets the current signal handling finish first.
  if (!m_initialUploadScheduled && m_initialTab == EiaReviewInitialTab::upload && canStartReview()) {
    m_initialUploadScheduled = true;
    QTimer::singleShot(0, this, [this] { requestUploadSheet(EiaValidationMethod::credits); });
  }
}

QCoro::Task<> EiaReviewScreenState::requestProjects(bool bootstrap, bool silent) {
  // Asked before any flag changes, so a refused call leaves the loading and error state of the
  // running load alone.
  const std::optional<qint64> generation = m_gate.begin();
  if (!generation) co_return;
  const async::Guard life = m_life.guard();
  const std::optional<QString> token = m_token;
  const QString contextId = m_contextId;
  // A silent poll shows no loading state and keeps the present error text until its answer
  // arrives.
  if (!silent) {
    m_loading = true;
    m_errorText.reset();
    Q_EMIT changed();
  }
  const auto current = [&] {
    // life is tested first because the rest reads members of this object.
    return life && m_gate.isActive() && m_gate.generation() == *generation && bindingIs(token, contextId);
  };
  try {
    const EiaApi api(account::AuthProvider::createApiService(token), m_scope);
    const Json answer = bootstrap ? co_await api.getScopedEiaReviewBootstrap(contextId)
                                  : co_await api.getScopedEiaReviewProjects(contextId);
    if (current()) {
      applyProjects(readEiaReviewProjects(answer));
      // Must follow applyProjects: it looks the project up in the new rows, and the error it may
      // set would otherwise be erased.
      openSharedReport();
      Q_EMIT changed();
    }
  } catch (const api::ApiException &e) {
    if (current()) {
      m_errorText = eiaReviewApiErrorMessage(e, kLoadFailed);
      m_loading = false;
      Q_EMIT changed();
    }
  } catch (...) {
    if (current()) {
      m_errorText = kLoadFailed;
      m_loading = false;
      Q_EMIT changed();
    }
  }
  // Runs for outdated answers too, with the generation this load began with, but not once the
  // object is gone.
  if (life) m_gate.finish(*generation);
}

void EiaReviewScreenState::applyProjects(const QList<EiaReviewProject> &projects) {
  m_projects.setEntries(projects);
  m_loading = false;
  m_errorText.reset();
  // Polling is decided here by each applied list. A failed load does not come this way, so one
  // failed tick leaves the loop running.
  if (activeCount() > 0) {
    startPolling();
  } else {
    stopPolling();
  }
}

void EiaReviewScreenState::startPolling() {
  if (m_polling) return;
  m_polling = true;
  pollLoop(m_poll.guard());
}

void EiaReviewScreenState::stopPolling() {
  if (!m_polling) return;
  m_polling = false;
  // The sleeping loop is not woken; it finds its guard outdated later. With a loop started at 0 s,
  // stopped at 5 s and restarted at 6 s, the old one exits at 15 s and the new one first requests
  // at 21 s.
  m_poll.next();
}

QCoro::Task<> EiaReviewScreenState::pollLoop(async::Guard guard) {
  while (true) {
    co_await m_clock.sleep(kPollInterval);
    // Must precede any member access, since the object may have been destroyed during the sleep.
    if (!guard) co_return;
    if (!m_token || activeCount() == 0) {
      stopPolling();
      co_return;
    }
    // A tick during a load is refused by the gate.
    requestProjects(false, true);
  }
}

void EiaReviewScreenState::refresh() {
  if (!m_token) return;
  requestProjects(false, false);
}

void EiaReviewScreenState::openSharedReport() {
  if (m_sharedReportHandled) return;
  const QString id = projectIdOfRoute(m_routeName);
  if (id.isEmpty()) return;
  const std::optional<EiaReviewProject> listed = project(id);
  // The handled flag stays unset here, so the next list tries again, for instance after the user
  // switches to the right workspace.
  if (!listed) {
    m_errorText = QStringLiteral("请使用有权限的账号并切换到报告所属工作区");
    return;
  }
  m_sharedReportHandled = true;
  if (listed->isCompleted()) openResult(*listed);
}

void EiaReviewScreenState::requestUploadSheet(EiaValidationMethod method) {
  if (m_uploadSheetOpen || m_uploading || !canStartReview()) return;
  Q_EMIT uploadSheetRequested(method);
}

QCoro::Task<> EiaReviewScreenState::pickAndUpload(EiaUploadRequest request) {
  const async::Guard life = m_life.guard();
  if (!m_token) {
    if (m_loginOpener) co_await m_loginOpener();
    co_return;
  }
  if (!canStartReview()) {
    const auto &user = m_auth.userInfo();
    Q_EMIT snackBar(account::permission_gate::eiaReviewUploadRestrictionMessage(user ? &*user : nullptr), false);
    co_return;
  }
  // Copied before the chooser opens, so a file picked after an account or context switch is not
  // uploaded under the new binding.
  const std::optional<QString> token = m_token;
  const QString contextId = m_contextId;
  const auto current = [&] { return life && bindingIs(token, contextId); };
  std::optional<files::PickedFile> file;
  try {
    if (m_chooser) file = co_await m_chooser();
  } catch (...) {
    if (current()) Q_EMIT snackBar(QStringLiteral("无法选择文件，请重试"), false);
    co_return;
  }
  // No file means the user cancelled, which ends without a message.
  if (!file || !current()) co_return;
  m_uploading = true;
  Q_EMIT changed();
  const bool byCode = request.method == EiaValidationMethod::code;
  try {
    const EiaApi api(account::AuthProvider::createApiService(token), m_scope);
    const Json answer = co_await api.uploadScopedEiaReviewProject(
        *file, uuid::uuidV4(), contextId, byCode ? request.code.value_or(QString()) : QString(),
        byCode ? QStringLiteral("code") : QStringLiteral("credits"));
    if (current()) {
      const Json *projectId = json::find(answer, "project_id");
      Q_EMIT snackBar(projectId && !projectId->is_null() ? QStringLiteral("项目已提交") : QStringLiteral("文件上传成功"), false);
      // Cleared before the reload is awaited, so the check at the end does not emit a second time.
      m_uploading = false;
      Q_EMIT changed();
      co_await requestProjects(false, false);
    }
  } catch (const api::ApiException &e) {
    if (current()) {
      const QString own = e.message();
      // Looks at the server's own message, not the text shown. A credits upload refused with
      // "额度不足" offers the review code; the same message on a code upload does not.
      const bool outOfCredits = !byCode && (own.contains(QStringLiteral("额度")) || own.contains(QStringLiteral("次数")) ||
                                            own.contains(QStringLiteral("审核机会")));
      Q_EMIT snackBar(eiaReviewApiErrorMessage(e, kUploadFailed), outOfCredits);
    }
  } catch (...) {
    if (current()) Q_EMIT snackBar(kUploadFailed, false);
  }
  // After a switch of binding, syncAuthState has already cleared the flag, and it may by now
  // belong to a newer upload.
  if (current() && m_uploading) {
    m_uploading = false;
    Q_EMIT changed();
  }
}

// Takes the project by value, because a poll can replace the model's rows while this waits.
QCoro::Task<> EiaReviewScreenState::openResult(EiaReviewProject project) {
  const async::Guard life = m_life.guard();
  const std::optional<QString> token = m_token;
  const QString contextId = m_contextId;
  const auto current = [&] { return life && bindingIs(token, contextId); };
  try {
    const EiaApi api(account::AuthProvider::createApiService(token), m_scope);
    const Json answer = co_await api.getScopedEiaReviewProjectResultEntry(project.id, contextId);
    if (!current()) co_return;
    const std::optional<QString> link = resolveSafeEiaReviewResultUri(json::toText(json::find(answer, "result_url")));
    // Thrown so that an unusable link ends in the same message path as a failed request.
    if (!link) throw api::ApiException(QStringLiteral("结果页地址无效"), 0);
    if (m_resultOpener) {
      co_await m_resultOpener(EiaReviewResultRequest{project.projectName, *link, token.value_or(QString()), contextId, project.id});
    }
  } catch (const api::ApiException &e) {
    if (current()) Q_EMIT snackBar(eiaReviewApiErrorMessage(e, kOpenFailed), false);
  } catch (...) {
    if (current()) Q_EMIT snackBar(kOpenFailed, false);
  }
}

}  // namespace veltro::eia
