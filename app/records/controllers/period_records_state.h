#pragma once
// The records of one period summary and the review of the period, for the period records screen:
// the "period_records" read of the enterprise work service, each record available or locked, and
// the review action of its host. Belongs to one workspace and identity: while `isCurrent` answers
// no, nothing is loaded, opened or reviewed, and a late answer is dropped.

#include "foundation/async/guard.h"
#include "foundation/json/json.h"

#include <QObject>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::work {
class EnterpriseWorkService;
}

namespace veltro::records {

// One row of the period: a record that may be opened, or a locked row with its reason.
struct PeriodRecordRow {
  QString id;
  bool available = false;
  Json record;  // when available
  QString title;
  QString subtitle;
  friend bool operator==(const PeriodRecordRow &, const PeriodRecordRow &) = default;
};

class PeriodRecordsState : public QObject {
  Q_OBJECT

 public:
  static constexpr char16_t kFormatText[] = u"周期记录响应缺少真实汇总或记录列表";
  static constexpr char16_t kLoadFailedText[] = u"周期记录暂时无法读取，请重试";
  static constexpr char16_t kReviewFailedText[] = u"周期核实未保存，请重试";

  using Loader = std::function<QCoro::Task<Json>(QString summaryId, QString fingerprint)>;
  using OpenRecord = std::function<QCoro::Task<>(Json record)>;
  using Review = std::function<QCoro::Task<>(Json summary)>;

  PeriodRecordsState(Loader loader, Json periodSummary, std::function<bool()> isCurrent, OpenRecord onOpenRecord,
                     Review onReview, QObject *parent = nullptr);
  ~PeriodRecordsState() override;

  // The loader of a work service's "period_records".
  [[nodiscard]] static Loader serviceLoader(work::EnterpriseWorkService *service);

  [[nodiscard]] bool isCurrent() const { return m_isCurrent && m_isCurrent(); }
  // Starts the first load once the identity is current (the page calls it on every build).
  void ensureLoaded();
  void retry();
  [[nodiscard]] bool isLoading() const { return m_loading; }
  [[nodiscard]] bool hasOutcome() const { return m_answer.has_value() || m_loadError.has_value(); }
  [[nodiscard]] const std::optional<QString> &loadError() const { return m_loadError; }
  [[nodiscard]] const std::optional<Json> &answer() const { return m_answer; }
  [[nodiscard]] QString period() const;
  [[nodiscard]] qint64 recordCount() const;
  [[nodiscard]] bool isIncomplete() const;
  [[nodiscard]] bool hasAbnormality() const;
  [[nodiscard]] bool canReview() const;
  [[nodiscard]] QList<PeriodRecordRow> rows() const;
  [[nodiscard]] bool isSaving() const { return m_saving; }
  [[nodiscard]] const std::optional<QString> &reviewError() const { return m_reviewError; }

  QCoro::Task<> open(QString recordId);
  QCoro::Task<> review();

  // Reads an answer (exposed for tests): the answer, or throws with kFormatText.
  [[nodiscard]] static Json checkAnswer(const Json &data);

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<> load();

  Loader m_loader;
  Json m_summary;
  std::function<bool()> m_isCurrent;
  OpenRecord m_onOpenRecord;
  Review m_onReview;
  bool m_started = false;
  bool m_loading = false;
  std::optional<Json> m_answer;
  std::optional<QString> m_loadError;
  bool m_saving = false;
  std::optional<QString> m_reviewError;
  async::Generation m_load;
  async::Generation m_life;
};

}  // namespace veltro::records
