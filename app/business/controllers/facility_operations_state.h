#pragma once
// What the facility operations panel holds, without widgets: the last dashboard applied, the
// detail and the last verified score of each facility, the display order, the selection, the
// search text and the one-shot refresh on the injected clock. It loads only while active (the
// workspace current, the panel shown and the application resumed); two generations (identity and
// load) drop every late answer. Concurrent loads of one key share one request.

#include "foundation/async/guard.h"
#include "foundation/json/json.h"
#include "monitoring/models/ai_facility_dashboard_data.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::account {
class AuthProvider;
}
namespace veltro::async {
class Clock;
template <typename T>
class SharedTask;
}  // namespace veltro::async

namespace veltro::business {

inline constexpr char16_t kOperationsRevokedText[] = u"评分访问权限已失效";
inline constexpr char16_t kOperationsFailedText[] = u"设施评分暂时无法加载";
inline constexpr char16_t kOperationsRefreshFailedText[] = u"更新失败，保留原数据";

// The last score of a facility that passed the freshness test.
struct FacilityVerifiedScore {
  qint64 score = 0;
  QString timeText;      // observed-at, else computed-at, as received
  bool sampled = false;  // the time is the observed-at time

  friend bool operator==(const FacilityVerifiedScore &, const FacilityVerifiedScore &) = default;
};

class FacilityOperationsState : public QObject {
  Q_OBJECT

 public:
  // Reads the dashboard (the overview without an id, with that facility's detail with one): the
  // reply data. The default asks the service for the token and identity context.
  using Fetch = std::function<QCoro::Task<Json>(QString token, QString contextId, std::optional<QString> facilityId)>;

  struct Inputs {
    QString token;
    QString contextId;
    std::function<bool()> isCurrent;  // none counts as current
    QPointer<account::AuthProvider> account;
  };

  FacilityOperationsState(Inputs inputs, async::Clock &clock, Fetch fetch = {}, QObject *parent = nullptr);
  ~FacilityOperationsState() override;

  // New inputs: another token or identity context clears everything and starts again.
  void setInputs(Inputs inputs);
  [[nodiscard]] const Inputs &inputs() const { return m_inputs; }
  void setVisible(bool visible);
  void setResumed(bool resumed);

  [[nodiscard]] bool current() const;
  [[nodiscard]] bool active() const;
  // A load of the overview (none) or of one facility's detail; never fails.
  QCoro::Task<> load(std::optional<QString> facilityPublicId = std::nullopt);
  void select(const QString &facilityPublicId);
  void setQuery(const QString &query);
  // The account state notified.
  void identityChanged();
  // Applies a dashboard reply as a successful load does (the load calls it; benchmarks too).
  void apply(const monitoring::AiFacilityDashboardData &reply);

  [[nodiscard]] const std::optional<monitoring::AiFacilityDashboardData> &dashboard() const { return m_dashboard; }
  [[nodiscard]] const QHash<QString, monitoring::AiFacilityDetail> &details() const { return m_details; }
  [[nodiscard]] const QHash<QString, FacilityVerifiedScore> &verifiedScores() const { return m_verified; }
  [[nodiscard]] const QStringList &order() const { return m_order; }
  [[nodiscard]] const std::optional<QString> &selected() const { return m_selected; }
  [[nodiscard]] const std::optional<QString> &pending() const { return m_pending; }
  [[nodiscard]] const std::optional<QString> &message() const { return m_message; }
  [[nodiscard]] const QString &query() const { return m_query; }
  [[nodiscard]] bool loading() const { return m_loading; }
  [[nodiscard]] bool visible() const { return m_visible; }
  [[nodiscard]] bool resumed() const { return m_resumed; }
  [[nodiscard]] bool revoked() const { return m_revoked; }
  // Replaced by every clear; part of the detail's view-state key.
  [[nodiscard]] int storageEpoch() const { return m_epoch; }
  // Raised by every applied reply.
  [[nodiscard]] int revision() const { return m_revision; }
  // When the one-shot refresh is due, in the clock's monotonic milliseconds; none when not armed.
  [[nodiscard]] std::optional<qint64> refreshDue() const { return m_refreshDue; }
  [[nodiscard]] QDateTime now() const;

  // The summary of a facility of the applied dashboard, or null.
  [[nodiscard]] const monitoring::AiFacilitySummary *summary(const QString &facilityPublicId) const;
  // The summaries in display order whose name and id match the query.
  [[nodiscard]] QList<const monitoring::AiFacilitySummary *> visibleFacilities() const;
  // Whether summary and detail both pass the freshness test and no message is set.
  [[nodiscard]] bool live(const QString &facilityPublicId) const;

 Q_SIGNALS:
  void changed();

 private:
  using Shared = async::SharedTask<monitoring::AiFacilityDashboardData>;

  QCoro::Task<monitoring::AiFacilityDashboardData> read(std::optional<QString> facilityPublicId);
  QCoro::Task<monitoring::AiFacilityDashboardData> fetch(std::optional<QString> facilityPublicId);
  void syncActivity();
  void clear();
  void cancelTimer();
  void armTimer();

  Inputs m_inputs;
  async::Clock &m_clock;
  Fetch m_fetch;
  std::optional<monitoring::AiFacilityDashboardData> m_dashboard;
  QHash<QString, monitoring::AiFacilityDetail> m_details;
  QHash<QString, FacilityVerifiedScore> m_verified;
  QStringList m_order;
  QHash<QString, std::shared_ptr<Shared>> m_requests;  // "" is the overview
  std::optional<QString> m_selected;
  std::optional<QString> m_pending;
  std::optional<QString> m_message;
  QString m_query;
  bool m_loading = false;
  bool m_visible = false;
  bool m_resumed = true;
  bool m_revoked = false;
  std::optional<QString> m_loadingFacility;
  std::optional<qint64> m_refreshDue;
  int m_epoch = 0;
  int m_revision = 0;
  QMetaObject::Connection m_accountConnection;
  async::Generation m_timer;
  async::Generation m_load;
  async::Generation m_identity;
};

}  // namespace veltro::business
