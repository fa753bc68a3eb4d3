/*
 * Fetches facility scores and issues for one organization context and redraws them as a widget,
 * repeating the fetch on a timer while the section is enabled, visible and resumed. Changes of
 * sign-in, context, visibility or app state funnel into syncFetchLifecycle, which retires the
 * running fetch, stops the timer and decides whether to start again. fetchTask turns a reply or
 * failure into m_data, m_error and m_loading, and render rebuilds the whole body from those
 * fields. The factory at the end wires the section to the account and app lifecycle, passing
 * inputs before it has the context re-read.
 */
#include "devices/screens/ai_facility_dashboard_section.h"

#include "app_context.h"
#include "foundation/async/guarded.h"
#include "account/providers/auth_provider.h"
#include "devices/screens/devices_screens_log.h"
#include "api/api_exception.h"
#include "monitoring/monitoring_api.h"
#include "devices/widgets/facility_dashboard_cards.h"
#include "kit/retry_row.h"
#include "kit/app_lifecycle.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/progress_ring.h"
#include "kit/tokens.h"
#include "kit/transitions.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::devices {

using monitoring::AiFacilityDashboardData;
using monitoring::AiFacilityDetail;

namespace {

// Every failure shows this same text; the kind of error only decides whether older data stays on
// screen.
const QString kFailed = QStringLiteral("加载治理设施仪表盘失败");

// Plain text format keeps markup inside a value from being interpreted by the label.
QLabel *text(const QString &value, QWidget *parent, const QString &name) {
  auto *label = new QLabel(value, parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

}  // namespace

AiFacilityDashboardSection::AiFacilityDashboardSection(std::function<std::optional<QString>()> organizationContextId,
                                                       ClientFactory clients, QWidget *parent)
    : QWidget(parent), m_organizationContextId(std::move(organizationContextId)), m_clients(std::move(clients)) {
  setObjectName(QStringLiteral("ai-facility-dashboard"));
  if (!m_clients) {
    m_clients = [](const std::optional<QString> &token) { return api::ApiService(token, api::ApiService::_normalizeBaseUrl()); };
  }
  // The clock yields microseconds with millisecond resolution, so 1500 ms becomes 1500000.
  // Anything that replaces it must keep that unit, because the score and sorting helpers receive
  // the value.
  m_now = [] { return QDateTime::currentDateTimeUtc().toMSecsSinceEpoch() * 1000; };
  m_poll = new QTimer(this);
  m_poll->setInterval(kPollMs);
  connect(m_poll, &QTimer::timeout, this, [this] { fetchDashboard(true); });
  m_column = new QVBoxLayout(this);
  m_column->setContentsMargins(0, 0, 0, 0);
  render();
}

// The generation moves on before the requests are cancelled, so a fetch that resumes because of
// the cancellation finds its guard expired and leaves without touching members.
AiFacilityDashboardSection::~AiFacilityDashboardSection() {
  m_fetchGeneration.next();
  m_requests.cancelAll();
}

void AiFacilityDashboardSection::setPollIntervalForTesting(int ms) { m_poll->setInterval(ms); }

bool AiFacilityDashboardSection::isPolling() const { return m_poll->isActive(); }

// Until a context has been read once, inputs are only stored and drawn; the first setVisibleState
// then starts the fetching. A change of signInPending alone redraws and leaves a running fetch and
// the timer undisturbed.
void AiFacilityDashboardSection::setInputs(bool enabled, const QString &token, bool signInPending) {
  const bool changed = enabled != m_enabled || token != m_token;
  m_enabled = enabled;
  m_token = token;
  m_signInPending = signInPending;
  if (changed && m_contextInitialized) {
    syncFetchLifecycle(true);
  } else {
    render();
  }
}

// Re-reads the context id with visibility unchanged, so a notification that alters neither on an
// initialized section ends early in setVisibleState.
void AiFacilityDashboardSection::dependenciesChanged() { setVisibleState(m_visible); }

void AiFacilityDashboardSection::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  setVisibleState(true);
}

void AiFacilityDashboardSection::hideEvent(QHideEvent *event) {
  QWidget::hideEvent(event);
  setVisibleState(false);
}

// Shared path for show, hide and account changes. A blank context id such as "  " is trimmed and
// treated as no id, so switching between blank and absent is not a change. The two known flags let
// the first call through even when its values equal the stored ones.
void AiFacilityDashboardSection::setVisibleState(bool visible) {
  std::optional<QString> org = m_organizationContextId ? m_organizationContextId() : std::nullopt;
  if (org) {
    *org = org->trimmed();
    if (org->isEmpty()) org.reset();
  }
  const bool contextChanged = !m_contextInitialized || org != m_contextId;
  const bool visibilityChanged = !m_visibilityKnown || visible != m_visible;
  if (!contextChanged && !visibilityChanged) return;
  m_contextId = org;
  m_contextInitialized = true;
  m_visible = visible;
  m_visibilityKnown = true;
  // Results belong to one context, so they are dropped before the next fetch; otherwise the
  // previous organization's cards would stay up while the new ones load. A change of visibility
  // alone keeps them.
  if (contextChanged) {
    m_data.reset();
    m_error.reset();
    m_facilitiesExpanded = false;
    m_issuesExpanded = false;
  }
  syncFetchLifecycle(true);
}

void AiFacilityDashboardSection::setResumed(bool resumed) {
  if (resumed == m_resumed) return;
  m_resumed = resumed;
  syncFetchLifecycle(resumed && m_visible);
}

// A fetch already under way is not awaited: its guard expires and its result is dropped. That task
// then returns without clearing m_inFlight, so the flag has to be reset here or the next
// fetchDashboard would be refused. While hidden or paused the timer stays stopped, even if
// fetchNow is true.
void AiFacilityDashboardSection::syncFetchLifecycle(bool fetchNow) {
  m_poll->stop();
  m_fetchGeneration.next();
  m_inFlight = false;
  if (!m_enabled) {
    m_data.reset();
    m_error.reset();
    m_loading = false;
    m_facilitiesExpanded = false;
    m_issuesExpanded = false;
    render();
    return;
  }
  if (m_visible && m_resumed) {
    if (fetchNow) fetchDashboard(false);
    m_poll->start();
  }
  render();
}

// At most one current fetch runs: a timer tick that arrives during a slow request is skipped, not
// queued. A silent fetch leaves the loading state and the present error alone until it finishes.
void AiFacilityDashboardSection::fetchDashboard(bool silent) {
  if (!m_enabled || m_inFlight) return;
  async::runDetached(lcDevicesScreens, fetchTask(silent));
}

QCoro::Task<> AiFacilityDashboardSection::fetchTask(bool silent) {
  // The guard and the copies of context and token are taken before the suspension, to tell
  // afterwards whether the reply still fits.
  const async::Guard guard = m_fetchGeneration.guard();
  const std::optional<QString> contextId = m_contextId;
  const QString token = m_token;
  m_inFlight = true;
  if (!silent) {
    m_loading = true;
    m_error.reset();
    render();
  }
  // The guard is tested first, so after destruction the comparison stops before it reads any
  // member.
  const auto current = [&] { return guard && m_contextId == contextId && m_token == token; };
  try {
    // A context without a token fails here without a request and goes through the same handler as
    // a rejected sign-in.
    if (contextId && token.trimmed().isEmpty()) throw api::AuthException(kit::texts::signedOut());
    const monitoring::MonitoringApi api(m_clients(token.trimmed()), m_requests);
    const Json reply = co_await api.getAiFacilityDashboard(true, contextId);
    // A stale reply leaves m_inFlight alone, since the flag may by now belong to a newer fetch.
    if (!current()) co_return;
    AiFacilityDashboardData data = AiFacilityDashboardData::fromJson(reply);
    m_inFlight = false;
    // With two or fewer facilities no expand handle is drawn, so a leftover expanded flag could
    // not be undone. If five expanded facilities shrink to two and later grow to four, the list
    // opens collapsed with two. The issue flag below follows the same idea with a limit of one.
    if (data.facilities.size() <= 2) m_facilitiesExpanded = false;
    const QList<ScopedIssue> issues = collectIssues(sortedFacilityItems(data, false, m_now()));
    if (issues.size() <= 1) m_issuesExpanded = false;
    m_data = std::move(data);
    m_loading = false;
    m_error.reset();
    render();
  } catch (...) {
    if (!guard) co_return;
    m_inFlight = false;
    bool signInFailure = false;
    // Rethrowing sorts the exception by type in one place. An AuthException or a code of 401, 403
    // or 404 discards the data; any other failure, say 500, keeps the old cards and sets m_error,
    // which render passes on as hasError. The last handler keeps unknown exceptions from escaping.
    try {
      throw;
    } catch (const api::AuthException &) {
      signInFailure = true;
    } catch (const api::ApiException &error) {
      signInFailure = error.errorCode() == 401 || error.errorCode() == 403 || error.errorCode() == 404;
    } catch (...) {
    }
    m_loading = false;
    m_error = kFailed;
    if (signInFailure) m_data.reset();
    render();
  }
}

void AiFacilityDashboardSection::render() {
  // The facility list eases to its new height when the number of cards changes (expand, collapse).
  const int cardsHeightBefore = m_cards && m_cards->isVisible() ? m_cards->height() : -1;
  const qsizetype cardsBefore = m_cards ? m_shownCards : -1;
  // The old cards are children of the body being discarded. The pointer stays null when a state
  // without cards returns early, so the next render has no old height to animate from.
  m_cards = nullptr;
  if (m_body) {
    m_column->removeWidget(m_body);
    m_body->hide();
    m_body->deleteLater();
  }
  m_body = new QWidget(this);
  m_body->setObjectName(QStringLiteral("ai-facility-dashboard-body"));
  auto *column = new QVBoxLayout(m_body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace8);
  m_column->addWidget(m_body);
  // Shown once it is complete, so its rows are shown with it (whichever state returns below).
  struct ShowWhenDone {
    QWidget *body;
    std::function<void()> then;
    ~ShowWhenDone() {
      body->show();
      if (then) then();
    }
  } showWhenDone{m_body, {}};
  const auto centredRing = [&](int height, const QString &name) {
    auto *box = new QWidget(m_body);
    box->setObjectName(name);
    box->setFixedHeight(height);
    auto *layout = new QVBoxLayout(box);
    layout->addWidget(new kit::ProgressRing(28, box), 0, Qt::AlignCenter);
    column->addWidget(box);
  };
  // Tested before m_enabled, because a sign-in in progress is also not enabled and would otherwise
  // show the signed-out text.
  if (m_signInPending) {
    centredRing(112, QStringLiteral("facility-sign-in-pending"));
    return;
  }
  if (!m_enabled) {
    column->addWidget(text(QStringLiteral("请先登录后查看治理设施仪表盘"), m_body, QStringLiteral("facility-signed-out")));
    return;
  }
  // A reload with data present falls through, so the existing cards stay visible instead of giving
  // way to the ring.
  if (m_loading && !m_data) {
    centredRing(140, QStringLiteral("facility-loading"));
    return;
  }
  if (m_error && !m_data) {
    auto *row = new kit::RetryRow(QStringLiteral("facility-error-row"), m_body);
    row->setTextObjectName(QStringLiteral("facility-error"));
    row->retryButton()->setObjectName(QStringLiteral("facility-retry"));
    // Queued so that the row's signal has finished before the fetch redraws and replaces the row.
    connect(row, &kit::RetryRow::retryRequested, this,
            [this] { QMetaObject::invokeMethod(this, [this] { fetchDashboard(false); }, Qt::QueuedConnection); });
    row->showError(*m_error);
    column->addWidget(row);
    return;
  }
  if (!m_data || m_data->facilities.isEmpty()) {
    column->addWidget(text(QStringLiteral("尚未连接治理设施"), m_body, QStringLiteral("facility-empty")));
    QLabel *hint = text(QStringLiteral("连接后查看状态、异常与趋势"), m_body, QStringLiteral("facility-empty-hint"));
    kit::setTextColor(hint, QStringLiteral("onSurfaceVariant"));
    column->addWidget(hint);
    return;
  }
  const bool hasError = m_error.has_value();
  const qint64 now = m_now();
  const QList<AiFacilityDetail> items = sortedFacilityItems(*m_data, hasError, now);
  const QList<ScopedIssue> issues = collectIssues(items);
  QLabel *title = text(QStringLiteral("治理设施仪表盘"), m_body, QStringLiteral("facility-title"));
  kit::setTextStyle(title, kit::TextRole::TitleMedium);
  column->addWidget(title);
  column->addWidget(makeSectionDivider(QStringLiteral("设施概览"), m_body));
  const qsizetype shown = m_facilitiesExpanded ? items.size() : std::min<qsizetype>(2, items.size());
  m_cards = new QWidget(m_body);
  m_cards->setObjectName(QStringLiteral("facility-cards"));
  auto *cards = new QVBoxLayout(m_cards);
  cards->setContentsMargins(0, 0, 0, 0);
  cards->setSpacing(kit::tokens::kSpace8);
  column->addWidget(m_cards);
  m_shownCards = shown;
  // Animates only between two card lists of different length, such as 2 to 5; a poll that returns
  // the same count swaps the body without motion.
  if (cardsBefore > 0 && cardsBefore != shown && cardsHeightBefore > 0) {
    showWhenDone.then = [this, cardsHeightBefore] {
      if (!m_cards || !isVisible()) return;
      // Both layouts are activated first so the new cards have their final geometry when the
      // animation starts.
      m_column->activate();
      if (QLayout *inner = m_body->layout()) inner->activate();
      kit::animateHeight(m_cards, cardsHeightBefore, kCardsResizeMs, QEasingCurve::OutCubic);
    };
  }
  for (qsizetype i = 0; i < shown; ++i) {
    const AiFacilityDetail &item = items.at(i);
    FacilityCardInputs card;
    card.facilityName = item.facilityName;
    card.score = currentFacilityScore(item, hasError, now);
    // Without a current score the grade is withheld too, and the card shows the pending text in a
    // neutral colour.
    card.gradeText = card.score ? item.grade : QStringLiteral("待评估");
    card.gradeColor = card.score ? gradeColor(item.grade) : kit::Theme::current().colors().onSurfaceVariant;
    card.criticalCount = item.criticalCount;
    card.warningCount = item.warningCount;
    card.observedAt = item.observedAt;
    card.computedAt = item.computedAt;
    card.scoreStatus = item.scoreStatus;
    cards->addWidget(makeFacilityCard(card, m_cards));
  }
  if (items.size() > 2) {
    column->addWidget(makeExpandHandle(m_facilitiesExpanded, items.size(), [this] {
      QMetaObject::invokeMethod(this, [this] {
        m_facilitiesExpanded = !m_facilitiesExpanded;
        render();
      }, Qt::QueuedConnection);
    }, m_body), 0, Qt::AlignHCenter);
  }
  qint64 critical = 0;
  for (const ScopedIssue &issue : issues) critical += issue.issue.isCritical() ? 1 : 0;
  const bool canExpand = issues.size() > 1;
  column->addWidget(makeIssueHeader(critical, qint64(issues.size()) - critical, m_issuesExpanded, canExpand,
                                    canExpand ? std::function<void()>([this] {
                                      QMetaObject::invokeMethod(this, [this] {
                                        m_issuesExpanded = !m_issuesExpanded;
                                        render();
                                      }, Qt::QueuedConnection);
                                    })
                                              : std::function<void()>(),
                                    m_body));
  // An empty issue list is not proof of normal running. A positive issueCount wins, then a missing
  // score: two facilities without issues, one of them unscored, give the incomplete-data note and
  // not the all-clear.
  if (issues.isEmpty()) {
    bool anyIssueCount = false;
    bool allScored = true;
    for (const AiFacilityDetail &item : items) {
      anyIssueCount = anyIssueCount || item.issueCount > 0;
      allScored = allScored && currentFacilityScore(item, hasError, now).has_value();
    }
    column->addWidget(text(anyIssueCount ? QStringLiteral("存在待核实问题，请查看设备参数")
                           : allScored   ? QStringLiteral("当前未发现异常问题")
                                         : QStringLiteral("评估数据尚不完整，暂不能判断运行正常"),
                           m_body, QStringLiteral("facility-note")));
  } else if (!m_issuesExpanded) {
    column->addWidget(makeCompactIssueCard(issues.first(), m_body));
  } else {
    QList<ScopedIssue> criticalIssues;
    QList<ScopedIssue> warnings;
    for (const ScopedIssue &issue : issues) (issue.issue.isCritical() ? criticalIssues : warnings).append(issue);
    if (!criticalIssues.isEmpty())
      column->addWidget(
          makeIssueGroup(QStringLiteral("严重"), QColor(kit::tokens::kCriticalInk), criticalIssues, m_body));
    if (!warnings.isEmpty())
      column->addWidget(makeIssueGroup(QStringLiteral("警告"), QColor(kit::tokens::kWarningInk), warnings, m_body));
  }
}

// The account is held through a QPointer and may go away first, but the context is captured as a
// raw pointer and must outlive the section's use of its client factory.
AiFacilityDashboardSection *makeAiFacilityDashboardSection(AppContext &context, QWidget *parent) {
  const QPointer<account::AuthProvider> auth(&context.auth());
  AppContext *app = &context;
  auto *section = new AiFacilityDashboardSection(
      [auth]() -> std::optional<QString> { return auth ? auth->organizations().currentOrganizationContextId() : std::nullopt; },
      [app](const std::optional<QString> &token) { return app->apiClient(token); }, parent);
  // Inputs go first so that a fetch started by the context change already carries the new token.
  // If both change at once, the second call retires whatever the first one started.
  const auto follow = [auth, section] {
    if (!auth) return;
    const std::optional<QString> token = auth->sessionToken();
    const account::AuthStatus status = auth->status();
    section->setInputs(status == account::AuthStatus::authenticated && token.has_value(), token.value_or(QString()),
                       status == account::AuthStatus::unknown || status == account::AuthStatus::authenticating);
    section->dependenciesChanged();
  };
  follow();
  QObject::connect(auth.data(), &account::AuthProvider::changed, section, follow);
  kit::AppLifecycle &lifecycle = kit::AppLifecycle::instance();
  // Detached counts as resumed only for this initial state; a later change to Detached pauses
  // polling.
  section->setResumed(lifecycle.state() == kit::AppLifecycle::State::Resumed ||
                      lifecycle.state() == kit::AppLifecycle::State::Detached);
  QObject::connect(&lifecycle, &kit::AppLifecycle::stateChanged, section, [section](kit::AppLifecycle::State state) {
    section->setResumed(state == kit::AppLifecycle::State::Resumed);
  });
  return section;
}

}  // namespace veltro::devices
