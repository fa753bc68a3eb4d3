#pragma once
// The power curves, on a record's day, of the devices that share outlets with the record's device:
// a card below a manual operating record's form, folded at first, that reads "facility_matrix" for
// that day only when it is first unfolded and keeps that load for its life (folding and unfolding
// again does not reload). recordOutletIds finds the outlets a business object reaches through the
// assets. The record screen gives the card a fresh instance for another object or calendar day.
//
// Element keys: the card "record-outlet-curves" (a folding tile with "record-outlet-curves-header"),
// its note "record-runtime-note", "record-runtime-progress", "record-runtime-retry",
// "record-runtime-empty", and per row "record-runtime-row-<i>" with "record-runtime-label-<i>" and
// either "record-runtime-no-curve-<i>" or the power chart "record-runtime-chart-<i>".

#include "foundation/async/guard.h"
#include "foundation/json/json.h"

#include <QDateTime>
#include <QSet>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>

class QProgressBar;
class QVBoxLayout;

namespace veltro::async {
class Clock;
}
namespace veltro::kit {
class Button;
}
namespace veltro::work {
class EnterpriseWorkService;
}

namespace veltro::business {

class EnterpriseFoldingTile;

inline constexpr char16_t kRecordRuntimeNoteText[] =
    u"本表补充当前设备的人工记录，排口自动生产记录单独保留。曲线按本表日期展示。";
inline constexpr char16_t kRecordRuntimeRetryText[] = u"曲线读取失败，重试";
inline constexpr char16_t kRecordRuntimeEmptyText[] = u"所选日期暂无设备运行数据";

// The ids of the outlets reachable from `object` through `assets`: an outlet itself, the
// "outletIds" of every asset met, following "systemIds" and then "parentId"; each id is visited
// once, so loops between systems and parents end.
[[nodiscard]] QSet<QString> recordOutletIds(const Json &object, const QList<Json> &assets);
// "<outlet names joined by 、> · 设备曲线", or "设备运行曲线" when no outlet asset is reachable.
[[nodiscard]] QString enterpriseRecordRuntimeTitle(const Json &object, const QList<Json> &assets);
// "人工补充 · " and the object's name ("当前设备" without one).
[[nodiscard]] QString enterpriseRecordRuntimeSubtitle(const Json &object);
// The runtime rows of the object's related devices (those sharing an outlet with it, and itself)
// or linked to one of its outlets, in order.
[[nodiscard]] QList<Json> enterpriseRecordRuntimeRows(const QList<Json> &rows, const Json &object, const QList<Json> &assets);

class EnterpriseRecordRuntime : public QWidget {
  Q_OBJECT

 public:
  struct Input {
    work::EnterpriseWorkService *service = nullptr;
    QList<Json> assets;
    Json object = Json::object();
    // The record's occurred-at time (local), as the screen holds it.
    QDateTime date;
    std::function<bool()> isCurrent;
    async::Clock *clock = nullptr;  // the state labels' now; the system clock when none
  };
  enum class Load { None, Loading, Failed, Loaded };

  explicit EnterpriseRecordRuntime(Input input, QWidget *parent = nullptr);
  ~EnterpriseRecordRuntime() override;

  [[nodiscard]] EnterpriseFoldingTile *tile() const { return m_tile; }
  [[nodiscard]] Load loadState() const { return m_load; }
  [[nodiscard]] const QList<Json> &rows() const { return m_rows; }
  [[nodiscard]] int loadCount() const { return m_loadCount; }
  // The curves' day: local midnight of the record's date, and 24 hours later.
  [[nodiscard]] QDateTime dayStart() const;
  // Reads the day's rows from the first page (also the retry).
  QCoro::Task<> load();

 private:
  void render();
  void addRows();

  Input m_input;
  EnterpriseFoldingTile *m_tile = nullptr;
  QProgressBar *m_progress = nullptr;
  kit::Button *m_retry = nullptr;
  QWidget *m_result = nullptr;
  QVBoxLayout *m_resultLayout = nullptr;
  Load m_load = Load::None;
  QList<Json> m_rows;
  int m_loadCount = 0;
  async::Generation m_loads;
  async::Generation m_life;
};

}  // namespace veltro::business
