#pragma once
// The governance-facility dashboard: reads the dashboard of the current organization (or the
// personal space) with details and score contract 2, polls it every 5 s while it is enabled, shown
// and the window active, and shows the facilities by severity with their current scores and the
// issues of all facilities by severity. At most one read is in flight; a tick while one runs is
// skipped. A read that comes back after the context, the token or the poll generation changed is
// dropped. Scores of data kept after a failed read are withheld until a read succeeds.

#include "foundation/async/guard.h"
#include "foundation/net/http_client.h"
#include "monitoring/models/ai_facility_dashboard_data.h"
#include "api/api_service.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QTimer;
class QVBoxLayout;

namespace veltro {
class AppContext;
}

namespace veltro::devices {

class AiFacilityDashboardSection : public QWidget {
  Q_OBJECT

 public:
  using ClientFactory = std::function<api::ApiService(const std::optional<QString> &token)>;
  static constexpr int kPollMs = 5000;
  static constexpr int kCardsResizeMs = 220;

  // `organizationContextId` answers the account's current organization context (none: personal).
  AiFacilityDashboardSection(std::function<std::optional<QString>()> organizationContextId, ClientFactory clients = {},
                             QWidget *parent = nullptr);
  ~AiFacilityDashboardSection() override;

  // Inputs: signed in with a token, the token, and whether the sign-in is still undecided.
  void setInputs(bool enabled, const QString &token, bool signInPending);
  // The account state notified (the organization context may have changed).
  void dependenciesChanged();
  void setResumed(bool resumed);
  void setPollIntervalForTesting(int ms);
  void setNowForTesting(std::function<qint64()> nowEpochMicros) { m_now = std::move(nowEpochMicros); }

  [[nodiscard]] const std::optional<monitoring::AiFacilityDashboardData> &data() const { return m_data; }
  [[nodiscard]] const std::optional<QString> &errorMessage() const { return m_error; }
  [[nodiscard]] bool isPolling() const;
  [[nodiscard]] bool facilitiesExpanded() const { return m_facilitiesExpanded; }
  [[nodiscard]] bool issuesExpanded() const { return m_issuesExpanded; }

 protected:
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

 private:
  void syncFetchLifecycle(bool fetchNow);
  void fetchDashboard(bool silent);
  QCoro::Task<> fetchTask(bool silent);
  void render();
  void setVisibleState(bool visible);

  std::function<std::optional<QString>()> m_organizationContextId;
  ClientFactory m_clients;
  net::RequestScope m_requests;
  std::function<qint64()> m_now;
  QTimer *m_poll = nullptr;
  bool m_enabled = false;
  QString m_token;
  bool m_signInPending = false;
  std::optional<monitoring::AiFacilityDashboardData> m_data;
  std::optional<QString> m_error;
  bool m_loading = false;
  bool m_inFlight = false;
  bool m_facilitiesExpanded = false;
  bool m_issuesExpanded = false;
  std::optional<QString> m_contextId;
  bool m_contextInitialized = false;
  bool m_visible = false;
  bool m_visibilityKnown = false;
  bool m_resumed = true;
  QVBoxLayout *m_column = nullptr;
  QWidget *m_body = nullptr;
  QPointer<QWidget> m_cards;  // the facility cards of the last render
  qsizetype m_shownCards = 0;
  // Last member: its guards die first.
  async::Generation m_fetchGeneration;
};

// The section bound to the context's account state and the window's life cycle.
[[nodiscard]] AiFacilityDashboardSection *makeAiFacilityDashboardSection(AppContext &context, QWidget *parent = nullptr);

}  // namespace veltro::devices
